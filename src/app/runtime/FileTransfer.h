#pragma once

#include "app/runtime/FileTransfer.pb.h"

#include <cstddef>

namespace google::protobuf::io {
class CodedInputStream;
}

namespace calyx {

// Reading the debug runtime's file-transfer messages. Use these instead of the
// messages' own Parse* calls: those keep unknown fields (and enumeration values
// outside their range) and send them out again on the next serialisation,
// while the protocol discards them.
//
// Each call clears the message, reads fields in any order until the end of the
// input, a zero tag or an end-group tag, drops whatever was not a known field
// with a valid value, and answers true only when the input was well formed and
// every required field is present. On false the message holds what was read
// before the failure. Any thread; the message must not be shared meanwhile.
bool parseTransferMessage(::runtime::FileSendProtos& message, google::protobuf::io::CodedInputStream& input);
bool parseTransferMessage(::runtime::FileSendComplete& message, google::protobuf::io::CodedInputStream& input);

// The same from a buffer; a null buffer with a non-zero size, or a size beyond
// what the protobuf library can address (2 GiB), answers false untouched.
bool parseTransferMessage(::runtime::FileSendProtos& message, const void* data, std::size_t size);
bool parseTransferMessage(::runtime::FileSendComplete& message, const void* data, std::size_t size);

} // namespace calyx
