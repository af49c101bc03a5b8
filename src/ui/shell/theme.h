#pragma once
// The design tokens every themed screen draws from: colours, fonts and sizes,
// the named styles built from them, and the program's version label.
//
// Look: white cards on a light grey page, a navy header bar and one blue accent.
#include <QColor>
#include <QFont>
#include <QString>

class QAbstractItemView;
class QApplication;
class QLabel;
class QTabWidget;
class QWidget;

namespace talvern::ui::theme {

// The version as the version-information box shows it.
inline constexpr const char* APP_VERSION_LABEL = "Mirevo Version 1.0.2";

// ---- page, card and text colours ----
inline constexpr const char* CLR_BG = "#F5F7FA";
inline constexpr const char* CLR_CARD = "#FFFFFF";
inline constexpr const char* CLR_CARD_HOV = "#D6E8FF";
inline constexpr const char* CLR_CARD_ACTIVE = "#DBEAFE";
inline constexpr const char* CLR_BORDER = "#C4CEDF";
inline constexpr const char* CLR_BORDER_HOV = "#2563EB";
inline constexpr const char* CLR_BORDER_ACTIVE = "#2563EB";
inline constexpr const char* CLR_TEXT = "#1A2233";
inline constexpr const char* CLR_MUTED = "#6B7280";
inline constexpr const char* CLR_ACCENT = "#2563EB";
inline constexpr const char* CLR_ACCENT_HOV = "#1D4FD7";
inline constexpr const char* CLR_ACCENT_FG = "#FFFFFF";
inline constexpr const char* CLR_DIVIDER = "#E5E7EB";

// ---- header, footer, buttons, tables ----
inline constexpr const char* CLR_HDR_BG = "#1E3A5F";
inline constexpr const char* CLR_HDR_FG = "#FFFFFF";
inline constexpr const char* CLR_HDR_SUB = "#94A3B8";
inline constexpr const char* CLR_HDR_HOVER = "#2A4A73";
inline constexpr const char* CLR_FOOTER_BG = "#F0F2F5";
inline constexpr const char* CLR_FOOTER_FG = "#94A3B8";
inline constexpr const char* CLR_BTN_PRI_BG = CLR_ACCENT;
inline constexpr const char* CLR_BTN_PRI_FG = "#FFFFFF";
inline constexpr const char* CLR_BTN_PRI_HOV = CLR_ACCENT_HOV;
inline constexpr const char* CLR_BTN_SEC_BG = "#FFFFFF";
inline constexpr const char* CLR_BTN_SEC_FG = CLR_TEXT;
inline constexpr const char* CLR_BTN_SEC_BORDER = "#D1D5DB";
inline constexpr const char* CLR_BTN_SEC_HOV = "#F9FAFB";
inline constexpr const char* CLR_BTN_GHOST_FG = CLR_ACCENT;
inline constexpr const char* CLR_BTN_GHOST_HOV = "#EFF6FF";
inline constexpr const char* CLR_BTN_DANGER_BG = "#DC2626";
inline constexpr const char* CLR_BTN_DANGER_HOV = "#B91C1C";
inline constexpr const char* CLR_TBL_HDR_BG = "#F0F2F5";
inline constexpr const char* CLR_TBL_HDR_FG = "#4B5563";
inline constexpr const char* CLR_TBL_ROW_EVEN = "#FFFFFF";
inline constexpr const char* CLR_TBL_ROW_ODD = "#F9FAFB";
inline constexpr const char* CLR_TBL_SELECT = "#DBEAFE";
inline constexpr const char* CLR_TBL_SELECT_FG = "#1A2233";
inline constexpr int TBL_ROW_HEIGHT = 32;

// ---- role cards of the role selection screen ----
inline constexpr const char* CLR_ROLE_REQUESTER = "#DBEAFE";
inline constexpr const char* CLR_ROLE_LEGAL = "#D1FAE5";
inline constexpr const char* CLR_ROLE_LEGAL_MGR = "#A7F3D0";
inline constexpr const char* CLR_ROLE_APPROVER = "#FEF3C7";
inline constexpr const char* CLR_ROLE_AUDITOR = "#EDE9FE";
inline constexpr const char* CLR_ICON_REQUESTER = "#1D4ED8";
inline constexpr const char* CLR_ICON_LEGAL = "#047857";
inline constexpr const char* CLR_ICON_APPROVER = "#B45309";
inline constexpr const char* CLR_ICON_AUDITOR = "#6D28D9";
inline constexpr const char* CLR_ROLE_CARD_BG = "#FFFFFF";
inline constexpr const char* CLR_ROLE_CARD_HOV = "#F8FAFF";
inline constexpr const char* CLR_ROLE_CARD_BORDER = "#E2E8F0";
inline constexpr const char* CLR_ROLE_CARD_BORDER_HOV = "#93B4F5";

// ---- fonts: point size and weight, always in the toolkit's default family ----
struct FontToken {
    int size;
    bool bold;
};
inline constexpr FontToken FONT_H1{18, true};
inline constexpr FontToken FONT_H2{15, true};
inline constexpr FontToken FONT_H3{12, true};
inline constexpr FontToken FONT_BODY{11, false};
inline constexpr FontToken FONT_MUTED{10, false};
inline constexpr FontToken FONT_CARD_TITLE{14, true};
inline constexpr FontToken FONT_CARD_SUB{10, false};
inline constexpr FontToken FONT_CARD_ICON{24, false};
inline constexpr FontToken FONT_BTN_PRI{11, true};
inline constexpr FontToken FONT_BTN_SEC{10, false};
inline constexpr FontToken FONT_COUNT{26, true};
inline constexpr FontToken FONT_HDR_BRAND{14, true};
inline constexpr FontToken FONT_HDR_SUB{10, false};
inline constexpr FontToken FONT_HDR_USER{10, false};
inline constexpr FontToken FONT_TBL_HDR{10, true};
inline constexpr FontToken FONT_TBL_BODY{11, false};
inline constexpr FontToken FONT_SEC_TITLE{12, true};
inline constexpr FontToken FONT_SEC_COUNT{12, false};
inline constexpr FontToken FONT_ROLE_ICON{18, false};
inline constexpr FontToken FONT_ROLE_ARROW{16, false};
inline constexpr FontToken FONT_FOOTER{9, false};

// ---- sizes in pixels ----
inline constexpr int PAD_WIN = 32;
inline constexpr int PAD_SEC = 24;
inline constexpr int PAD_CARD = 20;
inline constexpr int HDR_HEIGHT = 52;
inline constexpr int FOOTER_HEIGHT = 28;
inline constexpr int CARD_STRIPE_W = 3;
inline constexpr int CARD_W = 248;
inline constexpr int CARD_H = 144;
inline constexpr int CARD_GAP = 20;
inline constexpr int LEGAL_CARD_W = 440;
inline constexpr int SUMMARY_CARD_W = 200;
inline constexpr int SUMMARY_CARD_H = 100;
inline constexpr int SUMMARY_CARD_GAP = 16;
inline constexpr int ROLE_CARD_W = 480;
inline constexpr int ROLE_CARD_H = 84;
inline constexpr int ROLE_CARD_GAP = 12;
inline constexpr int ROLE_ACCENT_W = 4;
inline constexpr int ROLE_ICON_SIZE = 40;
struct Spacing {
    int x;
    int y;
};
inline constexpr Spacing BTN_PAD{24, 8};

QColor color(const char* token);
// The font of a token in the application's default family. Inside a widget's
// member functions write theme::font(...): QWidget::font() hides this name.
QFont font(FontToken token);
// A font of the default family at a size, for the few one-off fonts.
QFont font(int point_size, bool bold = false);

// ---- named styles ----
// Values of the "talvernStyle" property that the style sheet recognises.
inline constexpr const char* STYLE_PROPERTY = "talvernStyle";
inline constexpr const char* STYLE_INLINE_LIST = "InlineList";
// Notebook of the homes (large tabs on the page background).
inline constexpr const char* STYLE_HOME_NOTEBOOK = "HomeNotebook";
// Notebook of the auditor's analysis view (smaller tabs on a paler grey).
inline constexpr const char* STYLE_ANALYSIS_NOTEBOOK = "AnalysisNotebook";
// Page background of the themed screens.
inline constexpr const char* STYLE_PAGE = "Page";

// The named styles and the entries' focus rule as one style sheet, built
// from the tokens above, for a window that wants them all from one place.
// The program does not install it: each widget carries its own part.
QString style_sheet();
// Selects the plain flat widget theme and installs the program's net for
// every widget as it is first polished: labels show plain text, entries
// (line, plain-text and text edits) show the accent border while focused.
void apply_app_theme(QApplication& app);
// Gives an entry the accent border while it has the focus, unless a style
// sheet of its own already draws its border. apply_app_theme does this for
// every entry as it is first polished.
void give_entry_focus_look(QWidget* entry);

// Gives a table the shared InlineList look (rows, headings, selection, row
// height). Works with or without the application style sheet.
void style_inline_list(QAbstractItemView* view);
// Gives a notebook one of the two named looks.
void style_notebook(QTabWidget* notebook, const char* style = STYLE_HOME_NOTEBOOK);
// Marks a screen as a themed page (grey page background).
void style_page(QWidget* page);

// A label that shows its text exactly as written, never as rich text: names,
// notes, titles and file names come from users, and markup in them (an
// "<img src=...>" pointing at another host) must not be rendered or fetched.
// Every label of the program is made this way.
QLabel* plain_label(const QString& text, QWidget* parent);

}  // namespace talvern::ui::theme
