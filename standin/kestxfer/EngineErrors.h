/*
 * Numbers the failures that EngineRun puts in its ERROR and FILEERROR messages, where
 * kestmgmt_err2str turns the same number into the description unless the configuration supplies a
 * text of its own.
 */
#pragma once

namespace Standin {

// Engine error codes the stand-in reports itself.
namespace EngineError {

constexpr int NoSuchFile = 4;
constexpr int InsufficientPermissions = 5;
constexpr int UsageError = 8;
constexpr int AuthenticationFailure = 19;
constexpr int NothingToTransfer = 20;
constexpr int NotARegularFile = 21;
constexpr int FilesFailed = 27;
constexpr int Cancelled = 28;
constexpr int DiskReadError = 35;
constexpr int DiskWriteError = 36;
constexpr int OutsideDocroot = 41;
constexpr int EncryptionError = 48;
constexpr int BadPassphrase = 49;
constexpr int InvalidConfiguration = 50;

} // namespace EngineError
} // namespace Standin
