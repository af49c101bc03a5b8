#include "core/foundation/strings.h"

namespace talvern {

std::string fill(const std::string& tmpl, std::initializer_list<std::pair<const char*, std::string>> values) {
    std::string out;
    out.reserve(tmpl.size());
    size_t i = 0;
    while (i < tmpl.size()) {
        if (tmpl[i] == '{') {
            size_t close = tmpl.find('}', i + 1);
            if (close != std::string::npos) {
                std::string name = tmpl.substr(i + 1, close - i - 1);
                bool replaced = false;
                for (const auto& [k, v] : values) {
                    if (name == k) {
                        out += v;
                        replaced = true;
                        break;
                    }
                }
                if (replaced) {
                    i = close + 1;
                    continue;
                }
            }
        }
        out += tmpl[i++];
    }
    return out;
}

}  // namespace talvern

namespace talvern::S {

const std::vector<Entry>& entries() {
    static const std::vector<Entry> all = {
#define TALVERN_S_ENTRY(name, value) {#name, name},
        TALVERN_STRING_ENTRIES(TALVERN_S_ENTRY)
#undef TALVERN_S_ENTRY
    };
    return all;
}

const char* find(const std::string& name) {
    for (const auto& e : entries())
        if (name == e.name) return e.value;
    return nullptr;
}

}  // namespace talvern::S
