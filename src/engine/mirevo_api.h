#pragma once
// The review engine's binary interface: three C functions. Every operation
// takes a JSON object and answers a JSON value, so the engine can grow
// operations without breaking the program that loads it.
#ifdef __cplusplus
extern "C" {
#endif

#if defined(_WIN32)
#define MIREVO_EXPORT __declspec(dllexport)
#else
#define MIREVO_EXPORT __attribute__((visibility("default")))
#endif

#define MIREVO_ABI_VERSION 1

MIREVO_EXPORT int mirevo_abi_version(void);
// Runs operation `op` with the JSON object `args_json`. Returns 0 on success
// with the result's JSON in *out_json; non-zero on failure with
// {"error": "..."} in *out_json. *out_json is released with mirevo_free.
MIREVO_EXPORT int mirevo_call(const char* op, const char* args_json, char** out_json);
MIREVO_EXPORT void mirevo_free(char* p);

#ifdef __cplusplus
}
#endif
