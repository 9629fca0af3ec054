#pragma once

#include <chrono>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

#include <tl/expected.hpp>

#include "common_skf/json_codec.hpp"
#include "common_skf/json_error.hpp"
#include "platform/app_data_folders.hpp"
#include "platform/file_lock.hpp"
#include "platform/platform_error.hpp"

namespace common_skf {

/// How long an edit waits for another program's edit of the same record
/// file: a holder reads and writes one small file, so a lock held this long
/// is held by a process that hangs or is stopped.
inline constexpr std::chrono::milliseconds kRecordLockWait{1000};

/// The lock file that edits of the record file at `path` hold:
/// ".<file name>.lock" beside it.
[[nodiscard]] std::filesystem::path record_lock_file(const std::filesystem::path& path);

/// Why a store could not read or write its record file.
struct StorageError {
    enum class Kind : std::uint8_t { Filesystem, Encoding, JsonDeserialization, JsonSerialization };

    Kind kind = Kind::Filesystem;
    /// The text of the carried error, the error's own text form.
    std::string message;
    /// The debug form of the carried error.
    std::string carried_debug;

    static StorageError filesystem(std::error_code error);
    /// A platform facility's failure, its text as the carried error's.
    static StorageError filesystem(const platform::PlatformError& error);
    /// `position`: the offset of the first byte that is not UTF-8.
    static StorageError encoding(std::size_t position);
    static StorageError deserialization(const JsonError& error);
    static StorageError serialization(std::string message);

    const std::string& to_string() const { return message; }
    /// The kind's name with the carried error's debug form: `Encoding(Utf8Error { .. })`.
    std::string debug() const;

    bool operator==(const StorageError&) const = default;
};

using StoreResult = tl::expected<void, StorageError>;

/// A record type the JSON layer maps both ways.
template <typename T>
concept StorableRecord = std::default_initializable<T> && std::copy_constructible<T> &&
    requires(JsonWriter& writer, JsonReader& reader, const T& value, T& out) {
    JsonCodec<T>::write(writer, value);
    { JsonCodec<T>::read(reader, out) } -> std::same_as<JsonResult<void>>;
};

/// "<roaming application data>/lusko_xr/storage", not created. Throws
/// FatalError when there is no roaming folder or the path is not UTF-8.
std::string base_storage_directory(
    const platform::AppDataFolders& folders = platform::AppDataFolders());

/// The record file "<name>.json" in the storage folder. A path separator or
/// NUL in `name` becomes "_", so a name built from outside text (a glasses
/// model) can never point outside the folder. Throws like base_storage_directory.
std::string stored_file_path(std::string_view name,
                             const platform::AppDataFolders& folders = platform::AppDataFolders());

namespace store_detail {

/// The file's text; absent when there is no such file. Any other failure to
/// read its metadata is a Filesystem error.
[[nodiscard]] tl::expected<std::optional<std::string>, StorageError> read_record_text(
    const std::filesystem::path& path);
/// Creates the file's folder with its parents.
[[nodiscard]] StoreResult create_record_folder(const std::filesystem::path& path);
/// Refuses a text holding a non-finite float or bytes that are not UTF-8
/// (the next opening would take either for damage); otherwise writes a temporary
/// file beside the record and renames it over the record, so a reader (the
/// other program, or a later start after a crash) sees the old file or the
/// new one, never a part. The new file keeps the old one's mode, and a
/// symbolic link at `path` is followed: its target is replaced, in its own
/// folder, and the link stays.
[[nodiscard]] StoreResult write_record(const std::filesystem::path& path, const JsonText& json);
/// Takes the lock file of the record at `path`, waiting at most kRecordLockWait.
[[nodiscard]] tl::expected<platform::FileLock, StorageError> lock_record(
    const std::filesystem::path& path);
/// Prints the failure, deletes the file when it can and says so.
void report_load_failure(const std::filesystem::path& path, const StorageError& error);
[[noreturn]] void fail_to_initialize(const StorageError& error);
void log_failure(std::string_view operation, const std::filesystem::path& path,
                 const StorageError& error);

template <StorableRecord T>
[[nodiscard]] tl::expected<T, StorageError> parse(std::string_view text) {
    auto value = from_json<T>(text);
    if (!value) {
        return tl::make_unexpected(StorageError::deserialization(value.error()));
    }
    return std::move(*value);
}

template <StorableRecord T>
[[nodiscard]] tl::expected<T, StorageError> open(const std::filesystem::path& path,
                                                 const T& default_value) {
    auto text = read_record_text(path);
    if (!text) {
        return tl::make_unexpected(std::move(text.error()));
    }
    if (*text) {
        return parse<T>(**text);
    }
    if (auto created = create_record_folder(path); !created) {
        return tl::make_unexpected(std::move(created.error()));
    }
    const JsonText json = to_json_text(default_value, JsonStyle::Pretty);
    if (auto written = write_record(path, json); !written) {
        return tl::make_unexpected(std::move(written.error()));
    }
    // The value is the default as it reads back from its file.
    return parse<T>(json.text);
}

}  // namespace store_detail

/// One persisted record, loaded from its file when opened. Every change
/// writes the whole file; the store reads the file again only on reload()
/// and reload_and_update(). Its owner serialises access to the object; only
/// reload_and_update() locks the file against other programs' edits of it.
/// Failed saves and reloads are
/// logged (target `common_skf`) and returned; the value in memory keeps what
/// the caller changed.
template <StorableRecord T>
class Store {
  public:
    Store(std::string name, std::filesystem::path path, T value, T default_value)
        : name_(std::move(name)),
          path_(std::move(path)),
          value_(std::move(value)),
          default_(std::move(default_value)) {}

    const T& value() const { return value_; }
    /// The value to change in memory only; the file keeps its content until
    /// the next save.
    T& value_mut() { return value_; }
    const std::string& name() const { return name_; }
    const std::filesystem::path& path() const { return path_; }

    /// Changes the value in place with `change(T&)`, then saves.
    template <std::invocable<T&> F>
    [[nodiscard]] StoreResult update(F&& change) {
        std::forward<F>(change)(value_);
        return save();
    }

    /// Replaces the value, then saves.
    [[nodiscard]] StoreResult set(T value) {
        value_ = std::move(value);
        return save();
    }

    /// Writes the current value. A value holding a non-finite float (it
    /// would be written as null) or a text that is not UTF-8 is refused
    /// (JsonSerialization) and the file keeps its last content: no reader
    /// would take it back.
    [[nodiscard]] StoreResult save() {
        auto written = store_detail::write_record(path_, to_json_text(value_, JsonStyle::Pretty));
        if (!written) {
            store_detail::log_failure("save", path_, written.error());
        }
        return written;
    }

    /// Reads the file again, changes the value with `change(T&)` and saves,
    /// holding the record's lock file (".<file name>.lock" beside it) across
    /// the three, so that of two programs editing the file this way neither
    /// loses the other's change. A file that cannot be read keeps the value
    /// as it was (reload). The lock is waited for at most kRecordLockWait;
    /// then, as when a save fails, the change stays in memory only and the
    /// error is logged and returned.
    template <std::invocable<T&> F>
    [[nodiscard]] StoreResult reload_and_update(F&& change) {
        auto lock = store_detail::lock_record(path_);
        if (!lock) {
            std::forward<F>(change)(value_);
            store_detail::log_failure("lock", path_, lock.error());
            return tl::make_unexpected(std::move(lock.error()));
        }
        (void)reload();
        return update(std::forward<F>(change));
    }

    /// Sets the value back to the default given when the store was opened, then saves.
    [[nodiscard]] StoreResult reset() { return set(default_); }

    /// Reads the file again and takes its value; when the file cannot be read
    /// or does not hold the record, the value stays as it was.
    [[nodiscard]] StoreResult reload() {
        auto text = store_detail::read_record_text(path_);
        tl::expected<T, StorageError> value =
            !text    ? tl::make_unexpected(std::move(text.error()))
            : !*text ? tl::make_unexpected(StorageError::filesystem(
                           std::make_error_code(std::errc::no_such_file_or_directory)))
                     : store_detail::parse<T>(**text);
        if (!value) {
            store_detail::log_failure("reload", path_, value.error());
            return tl::make_unexpected(std::move(value.error()));
        }
        value_ = std::move(*value);
        return {};
    }

  private:
    std::string name_;
    std::filesystem::path path_;
    T value_;
    T default_;
};

/// Opens the store `name` with its default: an existing file is read, a
/// missing one is created holding the default. A file that cannot be read or
/// does not hold the record is reported ("Failed to load persistent data: "),
/// deleted ("Deleted Persistent file: ") and recreated; when that fails too,
/// throws FatalError "failed to initialize persistent data: <debug form>".
template <StorableRecord T>
Store<T> load_persistent(std::string_view name, T default_value,
                         const platform::AppDataFolders& folders = platform::AppDataFolders()) {
    const std::filesystem::path path = stored_file_path(name, folders);
    auto opened = store_detail::open(path, default_value);
    if (!opened) {
        store_detail::report_load_failure(path, opened.error());
        opened = store_detail::open(path, default_value);
        if (!opened) {
            store_detail::fail_to_initialize(opened.error());
        }
    }
    return Store<T>(std::string(name), path, std::move(*opened), std::move(default_value));
}

}  // namespace common_skf
