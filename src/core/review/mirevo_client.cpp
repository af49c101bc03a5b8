#include "core/review/mirevo_client.h"

#include "core/foundation/log.h"
#include "core/foundation/paths.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace fs = std::filesystem;

namespace talvern {

namespace {
const Logger log_engine("mirevo_client");
constexpr int kAbiVersion = 1;

void* open_library(const fs::path& p) {
#ifdef _WIN32
    // The engine's own DLLs are looked for in its folder and the system's,
    // not in the current folder or along PATH.
    return LoadLibraryExW(p.wstring().c_str(), nullptr,
                          LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_DEFAULT_DIRS);
#else
    return dlopen(p.c_str(), RTLD_NOW | RTLD_LOCAL);
#endif
}
void* find_symbol(void* h, const char* name) {
#ifdef _WIN32
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(h), name));
#else
    return dlsym(h, name);
#endif
}
void close_library(void* h) {
#ifdef _WIN32
    FreeLibrary(static_cast<HMODULE>(h));
#else
    dlclose(h);
#endif
}
}  // namespace

MirevoClient& MirevoClient::instance() {
    static MirevoClient client;
    return client;
}

std::string MirevoClient::library_file_name() {
#ifdef _WIN32
    return "mirevo.dll";
#elif defined(__APPLE__)
    return "libmirevo.dylib";
#else
    return "libmirevo.so";
#endif
}

bool MirevoClient::load(const std::vector<fs::path>& search_dirs) {
    if (tried_) return available();
    tried_ = true;
    std::vector<fs::path> dirs = search_dirs;
    if (dirs.empty()) {
        // Beside the program, or installed as a sibling of the program's
        // folder in a "mirevo" folder of its own. Never a bare file in the
        // parent folder: that is often a folder anyone may write to (the
        // downloads, the desktop, a tools share), and whatever library lies
        // there would run inside the program.
        dirs = {paths::program_dir(), paths::program_dir().parent_path() / "mirevo"};
    }
    for (const auto& dir : dirs) {
        fs::path candidate = dir / library_file_name();
        std::error_code ec;
        if (!fs::is_regular_file(candidate, ec)) continue;
        void* h = open_library(candidate);
        if (!h) {
#ifndef _WIN32
            const char* err = dlerror();
            log_engine.warning("Mirevo エンジンを読み込めません: %s (%s)", paths::to_utf8(candidate).c_str(), err ? err : "");
#endif
            continue;
        }
        auto abi = reinterpret_cast<int (*)()>(find_symbol(h, "mirevo_abi_version"));
        auto call = reinterpret_cast<int (*)(const char*, const char*, char**)>(find_symbol(h, "mirevo_call"));
        auto fr = reinterpret_cast<void (*)(char*)>(find_symbol(h, "mirevo_free"));
        if (!abi || !call || !fr || abi() != kAbiVersion) {
            log_engine.warning("Mirevo エンジンの形式が一致しません: %s", paths::to_utf8(candidate).c_str());
            close_library(h);
            continue;
        }
        handle_ = h;
        call_ = call;
        free_ = fr;
        library_path_ = paths::to_utf8(candidate);
        return true;
    }
    return false;
}

void MirevoClient::unload() {
    if (handle_) close_library(handle_);
    handle_ = nullptr;
    call_ = nullptr;
    free_ = nullptr;
    tried_ = false;
    library_path_.clear();
}

nlohmann::json MirevoClient::call(const std::string& op, const nlohmann::json& args) {
    if (!call_) throw EngineUnavailable("Mirevo エンジンが見つかりません（" + library_file_name() + "）");
    char* out = nullptr;
    int rc = call_(op.c_str(), args.dump().c_str(), &out);
    std::string text = out ? out : "";
    if (out) free_(out);
    nlohmann::json result = text.empty() ? nlohmann::json() : nlohmann::json::parse(text, nullptr, false);
    if (rc != 0) {
        std::string msg = result.is_object() && result.contains("error") && result["error"].is_string()
                              ? result["error"].get<std::string>()
                              : text;
        throw EngineError(op + ": " + msg);
    }
    if (result.is_discarded()) throw EngineError(op + ": 応答を解釈できません");
    return result;
}

std::optional<nlohmann::json> MirevoClient::try_call(const std::string& op, const nlohmann::json& args, const char* what) {
    try {
        return call(op, args);
    } catch (const EngineUnavailable&) {
        log_engine.debug("%s: Mirevo エンジンなし", what);
    } catch (const std::exception& e) {
        log_engine.warning("%s に失敗しました: %s", what, e.what());
    }
    return std::nullopt;
}

}  // namespace talvern
