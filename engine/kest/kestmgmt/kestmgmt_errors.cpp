#include <kest/kestmgmt/kestmgmt.h>

#include <kest/KestErrors.h>

// The codec's error functions answer from the engine's one error table.

const char* kestmgmt_err2str(int code)
{
    return Bren::Kest::errorText(code);
}

int kestmgmt_err_is_retryable(int code)
{
    return Bren::Kest::isRetryableError(code) ? 1 : 0;
}

int kestmgmt_err_is_resumable(int code)
{
    return Bren::Kest::isResumableError(code) ? 1 : 0;
}
