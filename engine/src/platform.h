#pragma once
// Every call the engine makes to the operating system, in one place: reading
// a whole file with the guards a chosen path needs, creating a file only when
// no file of its name exists, and listing a folder. The rest of the engine is
// standard C++ and reaches files only through these.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "result.h"

namespace brinvel {

// The operating system's description of an error number, then " (os error N)".
std::string os_error_text(int error_number);

// The whole file, or the system's reason (os_error_text) why it cannot be
// read. A pipe is read to the end of what its writer sends; a named pipe
// without a writer reads as empty rather than blocking; anything else with
// no data ready fails. A file of more than `max_bytes` (also one that grows
// past it while being read) fails as the system's "File too large".
Result<std::vector<std::uint8_t>> read_whole_file(const std::filesystem::path& file, std::uint64_t max_bytes);

enum class CreateResult { Created, Exists, Error };

// Takes a file's text piece by piece, in order; false once it can take no more.
using TextSink = std::function<bool(std::string_view)>;
// Hands the whole of a text to the sink it is given.
using TextSource = std::function<void(const TextSink&)>;

// Creates the file only when no file of that name exists (the test and the
// creation are one step) and writes into it the whole text that `text` hands
// on, piece by piece. On Error, `error` holds the reason and no file of this
// call is left behind.
CreateResult create_new_file(const std::filesystem::path& file, const TextSource& text, std::string& error);

// The entries of a folder in the order the system lists them, or the
// system's reason why the listing could not be read to its end.
Result<std::vector<std::filesystem::directory_entry>> list_folder(const std::filesystem::path& folder);

}  // namespace brinvel
