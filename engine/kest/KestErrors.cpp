/*
 * Answers questions about an engine error code from one constant table. The text and the retry
 * lookup both go through findError() and fall back to a fixed answer when the code has no row.
 * Nothing here changes at run time, so calls need no order and no lock.
 */
#include "KestErrors.h"

namespace Bren {
namespace Kest {

namespace {

const char* const UndefinedText = "Undefined";

// The text points to a string literal, which lives as long as the program; whoever gets it from
// errorText() must not free it.
struct ErrorEntry
{
    int code;
    const char* text;
    bool retryable;
};

// Codes 9, 10, 29, 30 and 38 have no text of their own and read as "Undefined".
const ErrorEntry ErrorTable[] = {
    {0, "No error", false},
    {1, "KEST error", false},
    {2, "KESTXFER error", false},
    {3, "Ambiguous target", false},
    {4, "No such file or directory", false},
    {5, "Insufficient permissions", false},
    {6, "Target must be a directory", false},
    {7, "Expected regular file", false},
    {8, "Incorrect usage of Brenmar scp command", false},
    {11, "Internal error", false},
    {12, "Error establishing SSH connection (check SSH port and firewall)", true},
    {13, "Timeout establishing SSH connection (check SSH port and firewall)", true},
    {14, "Error establishing UDP connection (check UDP port and firewall)", true},
    {15, "Timeout establishing UDP connection (check UDP port and firewall)", true},
    {16, "Connection lost", true},
    {17, "Network failure (receiver can't send feedback)", true},
    {18, "Network failure (receiver can't receive UDP data)", true},
    {19, "Authentication failure", false},
    {20, "Nothing to transfer", false},
    {21, "Not a regular file", false},
    {22, "File table overflow", false},
    {23, "Too many files open", true},
    {24, "File too big for filesystem", false},
    {25, "No space left on disk", false},
    {26, "Read only filesystem", false},
    {27, "One or more files failed", false},
    {28, "Cancelled by user", false},
    {31, "Unable to set up socket", false},
    {32, "Out of memory", true},
    {33, "Unable to spawn thread", true},
    {34, "Unauthorized", false},
    {35, "Disk read error", true},
    {36, "Disk write error", true},
    {37, "Authorization failure", true},
    {39, "Peer aborted session", true},
    {40, "Data transfer stalled, timed out", true},
    {41, "File location is outside 'docroot' hierarchy", false},
    {42, "File or directory already exists", false},
    {43, "Cannot collect details about file or directory", false},
    {44, "UDP session initiation fatal error", true},
    {45, "Bandwidth measurement fatal error", true},
    {46, "Virtual link error", false},
    {47, "Error establishing HTTP connection (check HTTP port and firewall)", true},
    {48, "File encryption/decryption error, e.g. corrupt file", false},
    {49, "File decryption error, bad passphrase", false},
    {50, "Invalid configuration", false},
};

const ErrorEntry* findError(int code)
{
    // Rows are matched by their code, not by position, because the codes have gaps: code 11 stands
    // at index 9. If a code appeared twice, the first row would win.
    for (const ErrorEntry& entry : ErrorTable) {
        if (entry.code == code)
            return &entry;
    }
    return nullptr;
}

} // namespace

const char* errorText(int code)
{
    const ErrorEntry* entry = findError(code);
    // Code 16 gives "Connection lost"; code 9 has no row and gives "Undefined", so the result is
    // not null for either.
    return entry ? entry->text : UndefinedText;
}

bool isRetryableError(int code)
{
    const ErrorEntry* entry = findError(code);
    // A code without a row is not retried: 37 answers true, 38 false.
    return entry && entry->retryable;
}

bool isResumableError(int)
{
    // The parameter has no name because the answer does not depend on it; 0 and unknown codes
    // answer true as well.
    return true;
}

} // namespace Kest
} // namespace Bren
