#include "db/newer_messages.h"

#include <algorithm>
#include <mutex>
#include <string_view>

#include "db/ib_client_library.h"

namespace xg {
namespace {

// A message number: the facility in bits 16 to 23, the number within it in bits 0 to 15, under
// the mask that marks a status code.
constexpr ISC_STATUS kCodeMask = 0x14000000;
constexpr unsigned short kBufferSize = 4096;

struct MessageFile {
  std::mutex mutex;
  std::string path;
  // The handle the library gave for `path`; opened_path says for which file it was tried.
  void* handle = nullptr;
  std::string opened_path;
};

MessageFile& File() {
  static MessageFile* file = new MessageFile;  // never destroyed: used until the process ends
  return *file;
}

bool LibraryKnows(const IbClientLibrary& client, unsigned short facility, unsigned short number) {
  char text[kBufferSize];
  unsigned short flags = 0;
  return client.gds__msg_lookup(nullptr, facility, number, sizeof text, text, &flags) >= 0;
}

// The message text with @1 to @9 replaced by the arguments (an argument that is missing by
// nothing), as the library fills its own messages.
std::string WithArguments(std::string_view text, const std::vector<std::string>& arguments) {
  std::string filled;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '@' && i + 1 < text.size() && text[i + 1] >= '1' && text[i + 1] <= '9') {
      const auto index = static_cast<size_t>(text[i + 1] - '1');
      if (index < arguments.size()) filled += arguments[index];
      ++i;
    } else {
      filled += text[i];
    }
  }
  return filled;
}

}  // namespace

void UseNewerMessageFile(const std::string& path) {
  MessageFile& file = File();
  std::lock_guard<std::mutex> lock(file.mutex);
  file.path = path;
}

std::optional<std::string> NewerServerMessage(const IbClientLibrary& client, ISC_STATUS code,
                                              const std::vector<std::string>& arguments) {
  if ((code & kCodeMask) != kCodeMask) return std::nullopt;
  if (!client.gds__msg_open.Available() || !client.gds__msg_lookup.Available()) return std::nullopt;
  const auto facility = static_cast<unsigned short>((code >> 16) & 0xFF);
  const auto number = static_cast<unsigned short>(code & 0xFFFF);
  MessageFile& file = File();
  std::lock_guard<std::mutex> lock(file.mutex);
  if (file.path.empty() || LibraryKnows(client, facility, number)) return std::nullopt;
  if (file.opened_path != file.path) {
    // A file that cannot be opened is tried again only once another one is named.
    file.opened_path = file.path;
    file.handle = nullptr;
    void* handle = nullptr;
    if (client.gds__msg_open(&handle, file.path.c_str()) == 0) file.handle = handle;
  }
  if (file.handle == nullptr) return std::nullopt;
  char text[kBufferSize];
  unsigned short flags = 0;
  const short length =
      client.gds__msg_lookup(file.handle, facility, number, sizeof text, text, &flags);
  if (length <= 0) return std::nullopt;
  return WithArguments(
      std::string_view(text, std::min<size_t>(static_cast<size_t>(length), sizeof text - 1)),
      arguments);
}

}  // namespace xg
