#pragma once
// How the case screen shows the return cycle. The requester's view: the next
// step, the file to use, and why the case came back ("差戻し・確認事項").
// The review view: every return note ("法務からの返却内容") and, for legal,
// the latest re-submission beside the send-back it answers.
#include "core/cases/models.h"
#include "ui/detail/cycle_widgets.h"

#include <QWidget>

#include <vector>

namespace talvern::ui {

// "次にすること": one instruction in a coloured band.
QWidget* make_next_step_section(QWidget* parent, const Request& request, const std::vector<FileRecord>& files);

// "今使うべきファイル": the latest legal revision, else the latest original.
QWidget* make_file_to_use_section(QWidget* parent, const SectionHost& host, const std::vector<FileRecord>& files);

// "差戻し・確認事項": the latest send-back (who, what kind, reason, condition),
// the newest return note and the last returned file.
QWidget* make_send_back_section(QWidget* parent, const SectionHost& host, const std::vector<StatusEntry>& history,
                                const std::vector<ReturnNote>& notes, const std::vector<FileRecord>& files);

// "法務からの返却内容": every return note, newest first, with its linked file.
QWidget* make_returned_content_section(QWidget* parent, const std::vector<ReturnNote>& notes,
                                       const std::vector<FileRecord>& files);

// The legal band of the latest re-submission and the send-back it answers;
// nullptr when the case has no re-submission.
QWidget* make_resubmission_band(QWidget* parent, const std::vector<StatusEntry>& history,
                                const std::vector<ReturnNote>& notes);

}  // namespace talvern::ui
