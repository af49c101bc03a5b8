#pragma once
// The short questionnaire a requester answers for the review engine's risk
// assessment (Zelvix): which side of the contract we are on, five questions
// asked for every case, and a few more per engine contract type. The tables
// are fixed in the program, not configured; the request form builds its
// radio groups from them and hands the chosen codes to the engine.
#include <string>
#include <vector>

namespace talvern::risk {

// One radio option: what the user reads and the code the engine receives.
struct Choice {
    std::string label;
    std::string code;
    bool operator==(const Choice&) const = default;
};

struct Question {
    std::string key;   // the answer's key in the engine's mapping
    std::string text;  // the question as shown
    std::vector<Choice> options;
    std::string preselected;  // code of the option chosen when the form opens
};

inline constexpr const char* UNKNOWN = "unknown";

// The engine's contract type for one of ours; "other" for any type it has no
// counterpart for.
std::string engine_type_for(const std::string& contract_type);

// Our possible roles in a contract of the type, first option first, always
// ending with 不明 = "unknown" (a type without a table offers only that).
std::vector<Choice> our_role_options(const std::string& contract_type);

// Asked for every case, in this order; each preselects its last option.
const std::vector<Question>& common_questions();

// The additional questions of an engine contract type (see engine_type_for);
// none for "sale", "other" and anything unknown. Each offers yes, no and
// unknown, preselecting unknown.
const std::vector<Question>& type_questions(const std::string& engine_type);

}  // namespace talvern::risk
