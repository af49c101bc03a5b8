#pragma once
// The one way into the optional review engine. The engine is a shared
// library found beside the program at run time; without it every call fails
// with EngineUnavailable, which callers treat as "no data".
#include <nlohmann/json.hpp>

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace talvern {

class EngineUnavailable : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class EngineError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class MirevoClient {
public:
    static MirevoClient& instance();

    // Looks for the library in the given folders (by default the program
    // folder and its parent). Loads it once; later calls return the same answer.
    bool load(const std::vector<std::filesystem::path>& search_dirs = {});
    bool available() const { return call_ != nullptr; }
    std::string library_path() const { return library_path_; }
    // File name of the engine library on this platform.
    static std::string library_file_name();

    // Throws EngineUnavailable when absent, EngineError when the engine reports a failure.
    nlohmann::json call(const std::string& op, const nlohmann::json& args = nlohmann::json::object());
    // Guarded: logs any failure under `what` and answers no value.
    std::optional<nlohmann::json> try_call(const std::string& op, const nlohmann::json& args, const char* what);

    // Tests: forget the loaded library so another can be loaded.
    void unload();

private:
    MirevoClient() = default;
    void* handle_ = nullptr;
    bool tried_ = false;
    std::string library_path_;
    int (*call_)(const char*, const char*, char**) = nullptr;
    void (*free_)(char*) = nullptr;
};

}  // namespace talvern
