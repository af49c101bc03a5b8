#pragma once
// The plain full-screen case list ("案件一覧"): a row of radio buttons as
// filter over the case table, without badges and without striping.
#include "ui/shell/screen.h"

#include <QString>

#include <string>

class QButtonGroup;
class QRadioButton;

namespace talvern::ui {

class CaseSearchField;
class InlineRequestList;

class TopFrame : public Screen {
    Q_OBJECT
public:
    explicit TopFrame(App* app, QWidget* parent = nullptr);

    // Re-reads the cases of the current filter.
    void refresh() override;
    // Sets the filter (the radio buttons follow when it is one of theirs) and refreshes.
    void set_filter(const QString& filter_code) override;
    void set_filter(const std::string& filter_code);
    const std::string& filter() const { return filter_; }

    InlineRequestList* list() const { return list_; }
    CaseSearchField* search_field() const { return search_; }
    // The radio button of a filter code; nullptr when none carries it.
    QRadioButton* radio(const std::string& filter_code) const;

    // The code the list reads for a filter: the screen's own codes as they
    // are, any other as "__ALL__".
    static std::string listed_filter(const std::string& filter_code);

private:
    void sync_radios();

    std::string filter_;
    QButtonGroup* radios_ = nullptr;
    CaseSearchField* search_ = nullptr;
    InlineRequestList* list_ = nullptr;
};

}  // namespace talvern::ui
