#include "common_skf/settings_store.hpp"

#include <cerrno>
#include <cstdio>
#include <optional>
#include <random>

#include <fmt/format.h>

#include "common_skf/debug_form.hpp"
#include "common_skf/fatal_error.hpp"
#include "common_skf/line_printer.hpp"
#include "common_skf/log.hpp"
#include "common_skf/utf8.hpp"

namespace common_skf {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kTarget = "common_skf";

std::error_code last_os_error() {
    return {errno, std::generic_category()};
}

std::string debug_text(std::string_view text) {
    std::string out;
    append_debug_string(out, text);
    return out;
}

struct File {
    std::FILE* handle = nullptr;
    ~File() {
        if (handle != nullptr) {
            std::fclose(handle);
        }
    }
    /// Closes now and reports what the close found (a full disk may show only here).
    std::error_code close() {
        const int result = std::fclose(handle);
        handle = nullptr;
        return result == 0 ? std::error_code() : last_os_error();
    }
};

std::string random_suffix() {
    static thread_local std::mt19937_64 generator{std::random_device{}()};
    return fmt::format("{:016x}", generator());
}

std::error_code write_all(std::FILE* file, std::string_view text) {
    std::size_t written = 0;
    while (written < text.size()) {
        const std::size_t n = std::fwrite(text.data() + written, 1, text.size() - written, file);
        written += n;
        if (n == 0) {
            if (errno == EINTR) {
                std::clearerr(file);
                continue;
            }
            return last_os_error();
        }
    }
    return std::fflush(file) == 0 ? std::error_code() : last_os_error();
}

// Creates the temporary file exclusively: a name that exists (another
// writer's, or one left by a crash) is never reused.
tl::expected<fs::path, std::error_code> create_temporary(const fs::path& record, File& file) {
    for (int attempt = 0; attempt < 16; ++attempt) {
        fs::path candidate = record.parent_path() /
                             fmt::format(".{}.tmp-{}", record.filename().string(), random_suffix());
        file.handle = std::fopen(candidate.c_str(), "wbx");
        if (file.handle != nullptr) {
            return candidate;
        }
        if (errno != EEXIST) {
            return tl::make_unexpected(last_os_error());
        }
    }
    return tl::make_unexpected(std::make_error_code(std::errc::file_exists));
}

// The system's own limit when it resolves a path.
constexpr int kMaxLinks = 40;

// The file a save replaces: the record's path, or the end of its chain of
// symbolic links, so that a file kept elsewhere (a dotfiles folder) and
// linked in is rewritten where it lives, and the link stays. A relative
// link is read from its own folder, as the system reads it.
tl::expected<fs::path, std::error_code> replaced_file(const fs::path& path) {
    fs::path file = path;
    for (int links = 0; links <= kMaxLinks; ++links) {
        std::error_code ec;
        // A missing or unreadable file is no link: creating the temporary
        // file beside it tells why it cannot be written.
        if (!fs::is_symlink(fs::symlink_status(file, ec))) {
            return file;
        }
        const fs::path target = fs::read_symlink(file, ec);
        if (ec) {
            return tl::make_unexpected(ec);
        }
        file = target.is_absolute() ? target : file.parent_path() / target;
    }
    return tl::make_unexpected(std::make_error_code(std::errc::too_many_symbolic_link_levels));
}

// The old file's mode, for the new one: a file kept private stays private.
// None for a new file, which takes the usual mode.
std::optional<fs::perms> kept_mode(const fs::path& file) {
    std::error_code ec;
    const fs::file_status status = fs::status(file, ec);
    if (ec || !fs::exists(status)) {
        return std::nullopt;
    }
    return status.permissions() & fs::perms::mask;
}

std::error_code write_temporary(const fs::path& temporary, File& file,
                                std::optional<fs::perms> mode, std::string_view text) {
    std::error_code ec;
    // Before the text goes in, so it never sits in a file of a wider mode.
    if (mode) {
        fs::permissions(temporary, *mode, ec);
    }
    if (!ec) {
        ec = write_all(file.handle, text);
    }
    if (const std::error_code closed = file.close(); !ec) {
        ec = closed;
    }
    return ec;
}

}  // namespace

fs::path record_lock_file(const fs::path& path) {
    return path.parent_path() / fmt::format(".{}.lock", path.filename().string());
}

StorageError StorageError::filesystem(std::error_code error) {
    return {
        Kind::Filesystem, fmt::format("{} (os error {})", error.message(), error.value()),
        fmt::format("Os {{ code: {}, message: {} }}", error.value(), debug_text(error.message()))};
}

StorageError StorageError::filesystem(const platform::PlatformError& error) {
    return {Kind::Filesystem, error.message,
            fmt::format("Os {{ code: {}, message: {} }}", error.code.value(),
                        debug_text(error.message))};
}

StorageError StorageError::encoding(std::size_t position) {
    return {Kind::Encoding, fmt::format("invalid utf-8 sequence from index {}", position),
            fmt::format("Utf8Error {{ valid_up_to: {} }}", position)};
}

StorageError StorageError::deserialization(const JsonError& error) {
    return {Kind::JsonDeserialization, error.to_string(),
            fmt::format("Error({}, line: {}, column: {})", debug_text(error.message), error.line,
                        error.column)};
}

StorageError StorageError::serialization(std::string message) {
    std::string carried = fmt::format("Error({})", debug_text(message));
    return {Kind::JsonSerialization, std::move(message), std::move(carried)};
}

std::string StorageError::debug() const {
    static constexpr std::string_view kNames[] = {"Filesystem", "Encoding", "JsonDeserialization",
                                                  "JsonSerialization"};
    return fmt::format("{}({})", kNames[static_cast<std::size_t>(kind)], carried_debug);
}

std::string base_storage_directory(const platform::AppDataFolders& folders) {
    auto roaming = folders.roaming();
    if (!roaming) {
        throw FatalError(
            "no roaming application-data folder: neither XDG_CONFIG_HOME nor HOME is set");
    }
    std::string path = (*roaming / "lusko_xr" / "storage").string();
    if (first_invalid_utf8(path)) {
        throw FatalError("storage folder path is not valid UTF-8");
    }
    return path;
}

std::string stored_file_path(std::string_view name, const platform::AppDataFolders& folders) {
    std::string file_name(name);
    for (char& c : file_name) {
        if (c == '/' || c == '\\' || c == '\0') {
            c = '_';
        }
    }
    file_name += ".json";
    std::string path = (fs::path(base_storage_directory(folders)) / file_name).string();
    if (first_invalid_utf8(path)) {
        throw FatalError("record file path is not valid UTF-8");
    }
    return path;
}

namespace store_detail {

tl::expected<std::optional<std::string>, StorageError> read_record_text(const fs::path& path) {
    // Only a missing file is "no file": any other failure to read its
    // metadata (a loop of links, a file in place of a folder) is returned,
    // so the record is never replaced by its default on a guess.
    std::error_code ec;
    (void)fs::status(path, ec);
    if (ec == std::errc::no_such_file_or_directory) {
        return std::nullopt;
    }
    if (ec) {
        return tl::make_unexpected(StorageError::filesystem(ec));
    }
    File file{std::fopen(path.c_str(), "rb")};
    if (file.handle == nullptr) {
        return tl::make_unexpected(StorageError::filesystem(last_os_error()));
    }
    std::string text;
    char buffer[8192];
    while (true) {
        const std::size_t n = std::fread(buffer, 1, sizeof(buffer), file.handle);
        text.append(buffer, n);
        if (n < sizeof(buffer)) {
            if (std::ferror(file.handle) != 0) {
                if (errno == EINTR) {
                    std::clearerr(file.handle);
                    continue;
                }
                return tl::make_unexpected(StorageError::filesystem(last_os_error()));
            }
            break;
        }
    }
    if (auto bad = first_invalid_utf8(text)) {
        return tl::make_unexpected(StorageError::encoding(*bad));
    }
    return text;
}

StoreResult create_record_folder(const fs::path& path) {
    std::error_code ec;
    fs::create_directories(path.parent_path(), ec);
    if (ec) {
        return tl::make_unexpected(StorageError::filesystem(ec));
    }
    return {};
}

StoreResult write_record(const fs::path& path, const JsonText& json) {
    if (json.non_finite) {
        return tl::make_unexpected(
            StorageError::serialization("a non-finite float cannot be stored"));
    }
    // Texts are written byte for byte: one that is not UTF-8 would make the
    // next opening read the whole file as damaged and reset it.
    if (first_invalid_utf8(json.text)) {
        return tl::make_unexpected(
            StorageError::serialization("a text that is not valid UTF-8 cannot be stored"));
    }
    auto target = replaced_file(path);
    if (!target) {
        return tl::make_unexpected(StorageError::filesystem(target.error()));
    }
    File file;
    auto temporary = create_temporary(*target, file);
    if (!temporary) {
        return tl::make_unexpected(StorageError::filesystem(temporary.error()));
    }
    std::error_code ec = write_temporary(*temporary, file, kept_mode(*target), json.text);
    if (!ec) {
        fs::rename(*temporary, *target, ec);
    }
    if (ec) {
        std::error_code ignored;
        fs::remove(*temporary, ignored);
        return tl::make_unexpected(StorageError::filesystem(ec));
    }
    return {};
}

tl::expected<platform::FileLock, StorageError> lock_record(const fs::path& path) {
    auto lock = platform::FileLock::acquire(record_lock_file(path), kRecordLockWait);
    if (!lock) {
        return tl::make_unexpected(StorageError::filesystem(lock.error()));
    }
    return std::move(*lock);
}

void report_load_failure(const fs::path& path, const StorageError& error) {
    println("Failed to load persistent data: {}", error.to_string());
    // Never a folder: removing one bearing the record's name would hide the
    // fault and recreate the store.
    std::error_code ec;
    if (fs::is_directory(fs::symlink_status(path, ec))) {
        return;
    }
    if (fs::remove(path, ec) && !ec) {
        println("Deleted Persistent file: {}", path.string());
    }
}

void fail_to_initialize(const StorageError& error) {
    throw FatalError("failed to initialize persistent data: " + error.debug());
}

void log_failure(std::string_view operation, const fs::path& path, const StorageError& error) {
    log_error(kTarget, "Failed to {} persistent data {}: {}", operation, path.string(),
              error.to_string());
}

}  // namespace store_detail
}  // namespace common_skf
