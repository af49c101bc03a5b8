#pragma once
// The commands of talvern-admin. Each writes its report to `out`, its
// problems to `err`, and returns the exit code (0 all well, 1 otherwise).
#include <ostream>
#include <string>
#include <vector>

namespace talvern::admin {

int run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

int check_config(const std::string& path, std::ostream& out, std::ostream& err);
int calendar(int year, const std::string& config_path, std::ostream& out, std::ostream& err);
int eta(const std::string& from, const std::string& days, const std::string& config_path, std::ostream& out,
        std::ostream& err);
int doctor(const std::string& config_path, std::ostream& out, std::ostream& err);
int backup(const std::string& dest, const std::string& config_path, std::ostream& out, std::ostream& err);
int verify(const std::string& request_id, const std::string& config_path, std::ostream& out, std::ostream& err);

}  // namespace talvern::admin
