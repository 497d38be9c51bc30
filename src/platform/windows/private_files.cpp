/*
 * Creates directories and files that only the current user may access. Both entry points build a
 * UserOnly descriptor first and give up if that fails, then pass it to the create call, so a new
 * object has the narrow access list from the start. Directories that exist already are left as
 * they are, while an existing file is checked, narrowed and only then emptied.
 */
#include "platform/private_files.hpp"

#include <windows.h>

#include <aclapi.h>
#include <fcntl.h>
#include <io.h>
#include <sddl.h>

#include <cerrno>
#include <memory>
#include <string>

namespace platform {

namespace {

std::error_code win_error(DWORD code) { return {static_cast<int>(code), std::system_category()}; }

// A security descriptor that grants the current user everything and nobody
// else anything, not inherited from the parent folder.
class UserOnly {
public:
    UserOnly() {
        HANDLE token = nullptr;
        if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return;
        DWORD size = 0;
        // This call only reports the size needed; the next one fills the buffer.
        GetTokenInformation(token, TokenUser, nullptr, 0, &size);
        auto buffer = std::make_unique<unsigned char[]>(size);
        LPWSTR sid_text = nullptr;
        if (GetTokenInformation(token, TokenUser, buffer.get(), size, &size) &&
            ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer.get())->User.Sid, &sid_text)) {
            // D:P starts a protected access list, which takes no entries from the parent. Its one
            // entry allows (A) full file access (FA) to the user's SID, and OICI passes it on to
            // files and folders created inside.
            const std::wstring sddl = std::wstring(L"D:P(A;OICI;FA;;;") + sid_text + L")";
            LocalFree(sid_text);
            ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &descriptor_, nullptr);
        }
        CloseHandle(token);
        attributes_.nLength = sizeof attributes_;
        attributes_.lpSecurityDescriptor = descriptor_;
        attributes_.bInheritHandle = FALSE;
    }
    ~UserOnly() {
        if (descriptor_) LocalFree(descriptor_);
    }
    UserOnly(const UserOnly&) = delete;
    UserOnly& operator=(const UserOnly&) = delete;

    [[nodiscard]] bool valid() const { return descriptor_ != nullptr; }
    [[nodiscard]] SECURITY_ATTRIBUTES* attributes() { return &attributes_; }
    // The descriptor's access list, to narrow a file that exists already.
    [[nodiscard]] PACL dacl() const {
        BOOL present = FALSE, defaulted = FALSE;
        PACL acl = nullptr;
        if (!descriptor_ || !GetSecurityDescriptorDacl(descriptor_, &present, &acl, &defaulted) || !present)
            return nullptr;
        // The list lies inside the descriptor, so it must not be freed on its own or used after
        // this object is gone.
        return acl;
    }

private:
    PSECURITY_DESCRIPTOR descriptor_ = nullptr;
    SECURITY_ATTRIBUTES attributes_{};
};

}  // namespace

std::error_code create_private_directories(const std::filesystem::path& dir) {
    UserOnly user_only;
    if (!user_only.valid()) return win_error(GetLastError());
    std::filesystem::path partial;
    // Walks from the root down, so each parent exists before its child is created.
    for (const auto& part : dir) {
        partial /= part;
        const DWORD attributes = GetFileAttributesW(partial.c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES) {
            if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) return win_error(ERROR_DIRECTORY);
            continue;
        }
        // Another process may create the folder between the check and this call, so
        // ERROR_ALREADY_EXISTS is no failure.
        if (!CreateDirectoryW(partial.c_str(), user_only.attributes()) && GetLastError() != ERROR_ALREADY_EXISTS)
            return win_error(GetLastError());
    }
    return {};
}

std::expected<std::FILE*, std::error_code> create_private_file(const std::filesystem::path& path) {
    UserOnly user_only;
    if (!user_only.valid()) return std::unexpected(win_error(GetLastError()));
    // The reparse point itself is opened, never what it points to.
    HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE | WRITE_DAC, FILE_SHARE_READ, user_only.attributes(),
                           OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE) return std::unexpected(win_error(GetLastError()));
    auto fail = [h](std::error_code ec) {
        CloseHandle(h);
        return std::unexpected(ec);
    };
    // Asking the open handle describes the very file that is written later, which a check by path
    // could not promise. This comes before the access list or the contents are changed.
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(h, &info)) return fail(win_error(GetLastError()));
    if (info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY))
        return fail(win_error(ERROR_CANT_ACCESS_FILE));
    // With a second hard link, narrowing and emptying would also hit the file known under the
    // other name.
    if (info.nNumberOfLinks > 1) return fail(win_error(ERROR_TOO_MANY_LINKS));
    // A file from an earlier run keeps its old access list unless narrowed.
    const DWORD narrowed =
        SetSecurityInfo(h, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION, nullptr,
                        nullptr, user_only.dacl(), nullptr);
    if (narrowed != ERROR_SUCCESS) return fail(win_error(narrowed));
    // OPEN_ALWAYS keeps old contents and _fdopen does not truncate even with "w", so the file is
    // emptied here.
    if (SetFilePointer(h, 0, nullptr, FILE_BEGIN) == INVALID_SET_FILE_POINTER || !SetEndOfFile(h))
        return fail(win_error(GetLastError()));
    // Once this succeeds the descriptor owns the handle. Later failures close fd and must not use
    // fail, which would close the handle a second time.
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), _O_WRONLY | _O_TEXT);
    if (fd < 0) return fail(std::error_code(EMFILE, std::generic_category()));
    std::FILE* f = _fdopen(fd, "w");
    if (!f) {
        const int err = errno;
        _close(fd);  // closes the handle too
        return std::unexpected(std::error_code(err, std::generic_category()));
    }
    return f;
}

}  // namespace platform
