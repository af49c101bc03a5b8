/*
 * Checks how a case's uploaded files are ranked to pick the working file and the source contract,
 * and when a file counts as a formatted copy. A builder fills only the fields the choosers read,
 * and id_of reduces each choice to an optional id. A table of cases then runs through both
 * choosers, with SCOPED_TRACE naming the failing row.
 */
#include "core/cases/file_choice.h"

#include <gtest/gtest.h>

using namespace talvern;

namespace {

// Upload time and area get shared defaults, so rows differ only where a case overrides them. An
// empty time string goes straight to DateTime::parse, which is how the "missing time" row is
// built.
FileRecord file(int id, const std::string& name, const std::string& kind, int version,
                const std::string& uploaded_at = "2026-04-01 09:00:00", const std::string& area = "00_Request") {
    FileRecord f;
    f.id = id;
    f.original_name = name;
    f.kind = kind;
    f.version = version;
    f.area = area;
    f.uploaded_at = DateTime::parse(uploaded_at);
    return f;
}

// A missing choice becomes nullopt, so EXPECT_EQ can compare it with the table's optional<int>
// directly.
std::optional<int> id_of(const std::optional<FileRecord>& f) {
    if (!f) return std::nullopt;
    return static_cast<int>(f->id);
}

TEST(FileChoice, FormattedCopies) {
    // A FORMATTED kind always counts. An ORIGINAL counts only by its name: the rows pin a
    // case-insensitive "_formatted.docx" ending, and neither the bare "formatted.docx" nor a pdf
    // qualifies.
    EXPECT_TRUE(is_formatted_copy(file(1, "a.docx", FileKind::FORMATTED, 1)));
    EXPECT_TRUE(is_formatted_copy(file(1, "Draft_FORMATTED.DOCX", FileKind::ORIGINAL, 1)));
    EXPECT_FALSE(is_formatted_copy(file(1, "formatted.docx", FileKind::ORIGINAL, 1)));
    EXPECT_FALSE(is_formatted_copy(file(1, "a_formatted.pdf", FileKind::ORIGINAL, 1)));
}

// nullopt in working or source means that chooser must return nothing for these files.
struct ChoiceCase {
    const char* name;
    std::vector<FileRecord> files;
    std::optional<int> working;
    std::optional<int> source;
};

// The rows imply a ranking for the working file: revisions over originals over counterparty
// drafts, then higher version, then later upload. The source is the oldest original-kind file in
// 00_Request, where a missing upload time counts as oldest. For example, ids 2 and 3 tie at
// version 1, so working is 2 (later upload) and source is 3 (no time). Formatted copies are used
// only when nothing else exists, and a FORMATTED kind alone yields nothing.
TEST(FileChoice, WorkingFileAndSourceContract) {
    const std::vector<ChoiceCase> cases = {
        {"no files", {}, std::nullopt, std::nullopt},
        {"the newest revision wins over newer originals",
         {file(1, "a.docx", FileKind::ORIGINAL, 1), file(2, "a_rev.docx", FileKind::LEGAL_REVISION, 1),
          file(3, "a2.docx", FileKind::ORIGINAL, 2), file(4, "a_rev2.docx", FileKind::LEGAL_REVISION, 2)},
         4, 1},
        {"originals before counterparty drafts",
         {file(1, "cp.docx", FileKind::COUNTERPARTY, 3), file(2, "a.docx", FileKind::ORIGINAL, 1)}, 2, 2},
        {"counterparty drafts when there is nothing else",
         {file(1, "cp.docx", FileKind::COUNTERPARTY, 1), file(2, "cp2.docx", FileKind::COUNTERPARTY, 2)}, 2,
         std::nullopt},
        {"only a formatted copy, submitted as an original",
         {file(7, "draft_formatted.docx", FileKind::ORIGINAL, 1)}, 7, 7},
        {"only files of kind formatted", {file(7, "x.docx", FileKind::FORMATTED, 1)}, std::nullopt, std::nullopt},
        {"formatted copies lose to any real version",
         {file(1, "a.docx", FileKind::ORIGINAL, 1), file(2, "a_formatted.docx", FileKind::ORIGINAL, 2)}, 1, 1},
        {"only incoming drafts",
         {file(1, "in1.docx", "incoming_draft", 1), file(2, "in2.docx", "incoming_draft", 2)}, 2, 1},
        {"equal versions: the later upload is newer, a missing time the oldest",
         {file(1, "a.docx", FileKind::ORIGINAL, 1, "2026-04-02 09:00:00"),
          file(2, "b.docx", FileKind::ORIGINAL, 1, "2026-04-03 09:00:00"), file(3, "c.docx", FileKind::ORIGINAL, 1, "")},
         2, 3},
        {"originals outside 00_Request are neither",
         {file(1, "w.docx", FileKind::ORIGINAL, 1, "2026-04-01 09:00:00", "10_Legal_Working")}, std::nullopt,
         std::nullopt},
    };
    // Both choosers run on the same files so one row states the whole contract.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(id_of(choose_working_file(c.files)), c.working);
        EXPECT_EQ(id_of(choose_source_contract(c.files)), c.source);
    }
}

}  // namespace
