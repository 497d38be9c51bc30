// The open-file dialog on IFileOpenDialog. Each request runs its dialog on a
// thread of its own with its own COM apartment; the caller waits for it.
#include <windows.h>
#include <objbase.h>
#include <shobjidl.h>

#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "platform/native.hpp"
#include "platform/windows/text.hpp"
#include "platform/windows/window_handle.hpp"

namespace platform::native {

namespace {

// Owns one COM reference and releases it on destruction. Copying is deleted because two owners
// would release the same reference twice.
template <class T>
class ComPtr {
public:
    ComPtr() = default;
    ~ComPtr() {
        if (p_) p_->Release();
    }
    ComPtr(const ComPtr&) = delete;
    ComPtr& operator=(const ComPtr&) = delete;
    // Hands the raw slot to calls that return an interface. It releases nothing first, so use it
    // on an empty pointer.
    T** put() { return &p_; }
    T* operator->() const { return p_; }
    explicit operator bool() const { return p_ != nullptr; }

private:
    T* p_ = nullptr;
};

struct FilterText {
    std::wstring name;
    std::wstring spec;  // "*.json;*.JSON5"
};

std::optional<std::filesystem::path> run_dialog(const std::wstring& title, const std::vector<FilterText>& filters,
                                                HWND parent) {
    ComPtr<IFileOpenDialog> dialog;
    HRESULT hr = CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER, IID_IFileOpenDialog,
                                  reinterpret_cast<void**>(dialog.put()));
    if (FAILED(hr) || !dialog) {
        std::fprintf(stderr, "Cannot show the file dialog (error 0x%08lx)\n", static_cast<unsigned long>(hr));
        return std::nullopt;
    }
    FILEOPENDIALOGOPTIONS options = 0;
    if (SUCCEEDED(dialog->GetOptions(&options))) {
        // SetOptions replaces the whole set of flags, so the new ones are added to those just
        // read. FOS_FORCEFILESYSTEM limits the choice to items with a file system path, which
        // GetDisplayName asks for below.
        dialog->SetOptions(options | FOS_FORCEFILESYSTEM | FOS_FILEMUSTEXIST | FOS_PATHMUSTEXIST);
    }
    if (!title.empty()) dialog->SetTitle(title.c_str());
    std::vector<COMDLG_FILTERSPEC> specs;
    // The specs only borrow the c_str pointers, so filters must stay alive and unchanged while
    // they are in use.
    for (const auto& f : filters) specs.push_back(COMDLG_FILTERSPEC{f.name.c_str(), f.spec.c_str()});
    if (!specs.empty()) {
        dialog->SetFileTypes(static_cast<UINT>(specs.size()), specs.data());
        // File type indexes start at 1, so this selects the first filter.
        dialog->SetFileTypeIndex(1);
    }
    hr = dialog->Show(parent);
    if (FAILED(hr)) {
        // Cancelling is the usual way here; anything else is reported as well.
        if (hr != HRESULT_FROM_WIN32(ERROR_CANCELLED)) {
            std::fprintf(stderr, "The file dialog failed (error 0x%08lx)\n", static_cast<unsigned long>(hr));
        }
        return std::nullopt;
    }
    ComPtr<IShellItem> item;
    if (FAILED(dialog->GetResult(item.put())) || !item) return std::nullopt;
    PWSTR path = nullptr;
    if (FAILED(item->GetDisplayName(SIGDN_FILESYSPATH, &path)) || !path) return std::nullopt;
    std::filesystem::path chosen(path);
    CoTaskMemFree(path);
    return chosen;
}

}  // namespace

std::optional<std::filesystem::path> pick_file(const OpenFileRequest& request) {
    const std::wstring title = windows::to_wide_lossy(request.title);
    std::vector<FilterText> filters;
    for (const auto& f : request.filters) {
        // Extensions are expected without a dot: "json" and "txt" become "*.json;*.txt". A filter
        // without extensions has no pattern and is dropped.
        FilterText text{windows::to_wide_lossy(f.name), {}};
        for (const auto& ext : f.extensions) {
            if (!text.spec.empty()) text.spec += L';';
            text.spec += L"*." + windows::to_wide_lossy(ext);
        }
        if (!text.spec.empty()) filters.push_back(std::move(text));
    }
    const HWND parent = windows::native_window(request.parent);

    std::optional<std::filesystem::path> chosen;
    // The lambda captures by reference and relies on the join right after it: this frame stays
    // alive until the thread ends, and chosen is read only after it was written.
    std::thread([&] {
        const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
        if (FAILED(com)) {
            std::fprintf(stderr, "Cannot show the file dialog: COM is not available (error 0x%08lx)\n",
                         static_cast<unsigned long>(com));
            return;
        }
        // run_dialog releases its COM pointers before it returns, so none is left when
        // CoUninitialize closes the apartment.
        chosen = run_dialog(title, filters, parent);
        CoUninitialize();
    }).join();
    return chosen;
}

}  // namespace platform::native
