// The new request form on a real main window offscreen: the form's parts per
// contract type, the file checks (picker and drop), each refusal of the
// submission, the sensitivity suggestion, registration end to end with and
// without the review engine, and failed registrations that leave nothing.
#include "core/access/auth.h"
#include "core/access/auth_repository.h"
#include "core/access/auth_service.h"
#include "core/access/auth_test_fixture.h"
#include "core/foundation/paths.h"
#include "core/services/file_staging.h"
#include "core/review/mirevo_client.h"
#include "core/review/mirevo_engine.h"
#include "ui/request/new_request_frame.h"
#include "ui/shell/app.h"
#include "ui/shell/dialogs.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QTest>
#include <QUrl>
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <filesystem>
#include <functional>

namespace fs = std::filesystem;
using namespace talvern;
using talvern::testing::AuthSite;
using talvern::testing::Grant;
using talvern::testing::LogCapture;
using talvern::testing::TempDir;
using talvern::db_testing::busy_timeout_ms;
using talvern::db_testing::set_busy_timeout_ms;
namespace dialogs = talvern::ui::dialogs;
using dialogs::Answer;

namespace {

// Builds QStrings from UTF-8 literals so the Japanese texts compare as written; s and v convert
// back to std::string for readable gtest output.
QString u(const char* s) { return QString::fromUtf8(s); }
std::string s(const QString& q) { return q.toStdString(); }
std::vector<std::string> v(const QStringList& list) {
    std::vector<std::string> out;
    for (const auto& x : list) out.push_back(x.toStdString());
    return out;
}
using Texts = std::vector<std::string>;

// One mebibyte in bytes; the size tests build sizes at and just past the 50 MB limit from it.
constexpr std::int64_t MiB = 1048576;

struct FormFixture : ::testing::Test {
    AuthSite site;
    TempDir files;  // the requester's own files, outside the share
    std::unique_ptr<ui::App> app;
    ui::NewRequestFrame* form = nullptr;
    // Read once when the fixture is built, so TearDown can restore a busy timeout a test lowered
    // with set_busy_timeout_ms.
    const int busy_timeout = busy_timeout_ms();

    void SetUp() override {
        // Clears queued answers and recorded boxes, so each test sees only the boxes it causes.
        dialogs::reset();
        // The review engine stays unloaded unless a test loads it; the registration tests check
        // both with and without it.
        MirevoClient::instance().unload();  // no engine unless a test loads it
        // Fixes the OS account lookup so sign-in does not depend on the account of the machine
        // running the tests.
        auth_testing::set_os_account_lookup([] { return std::string("Sato"); });
        // Fixes the clock so that deadline checks and the generated receipt numbers repeat from
        // run to run.
        clock::set_fixed(DateTime{Date{2026, 5, 1}, 10, 0, 0});
    }
    void TearDown() override {
        // The window goes first so its screens are destroyed before the session they use is
        // cleared.
        app.reset();
        clear_current_session();
        dialogs::reset();
        clock::clear_fixed();
        set_busy_timeout_ms(busy_timeout);
        // Turns off the injected commit failures so one test's fault cannot reach the next test.
        talvern::db_testing::report_next_commit_failed(false);
        talvern::db_testing::fail_connections_after_reported_commit(0);
        auth_testing::set_os_account_lookup({});
        MirevoClient::instance().unload();
    }

    // Signs in a requester (or the given grants) and opens a fresh form.
    void open_form(const std::vector<Grant>& grants = {Grant("requester", std::nullopt, true)}) {
        // The static counter gives each call a fresh user name, because one test may open the form
        // several times on the same site.
        static int n = 0;
        auto id = site.add_user("user" + std::to_string(n++), "pw", grants);
        app = std::make_unique<ui::App>(std::make_shared<const AppConfig>(site.cfg()), false);
        app->resize(1100, 800);
        app->show();
        // Builds the session straight from the stored user row, so the test skips the login
        // screen.
        app->after_login(build_session(site.cfg(), *UserRepo::get_by_id(site.cfg(), id)));
        app->show_new_request();
        form = dynamic_cast<ui::NewRequestFrame*>(app->current_screen());
        // An ASSERT inside a helper returns only from the helper, so the test goes on with form
        // still null after a failure here.
        ASSERT_NE(form, nullptr);
        // Without this pass the widgets have no layout geometry, and the QTest clicks and the
        // wheel test would aim at empty space.
        QApplication::processEvents();  // lay the form out, as the event loop would before a click
    }

    // Uses EXPECT rather than ASSERT, so a missing widget is reported by its object name and
    // nullptr comes back to the caller.
    template <class T = QWidget>
    T* widget(const char* name) const {
        T* w = form->findChild<T*>(name);
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    // Picks the item by its data key, not its label; setting the index makes the form rebuild its
    // type parts, which chosen_type confirms.
    void choose_type(const std::string& key) {
        auto* combo = widget<QComboBox>("contract_type");
        combo->setCurrentIndex(combo->findData(QString::fromStdString(key)));
        ASSERT_EQ(form->chosen_type(), key);
    }
    void set_text(const char* name, const char* text) { widget<QLineEdit>(name)->setText(u(text)); }
    // A real mouse click, so a hidden or disabled button does not fire.
    void click(const char* name) { QTest::mouseClick(widget<QPushButton>(name), Qt::LeftButton); }
    // Answers are queued in order, and each box the form shows takes the next one in the queue.
    void answer(std::initializer_list<Answer> answers) {
        for (Answer a : answers) dialogs::set_next_answer(a);
    }

    // The file is written and then resized: the default 16 bytes pads the 14-byte text, and the
    // large sizes stay sparse.
    std::string file(const std::string& name, std::int64_t size = 16) {
        fs::path p = files / name;
        fs::create_directories(p.parent_path());
        talvern::testing::write_file(p, "contract text\n");
        fs::resize_file(p, static_cast<std::uintmax_t>(size));  // sparse: large sizes cost nothing
        return paths::to_utf8(p);
    }
    Texts shown_texts() const {
        Texts out;
        for (const auto& b : dialogs::shown()) out.push_back(s(b.text));
        return out;
    }
    Texts shown_titles() const {
        Texts out;
        for (const auto& b : dialogs::shown()) out.push_back(s(b.title));
        return out;
    }

    // Dereferences the result unchecked, so the query must always return a row, as COUNT(*) does.
    std::int64_t count(const std::string& sql) { return *site.integer(sql); }
    // What the share holds besides the database file.
    std::vector<std::string> share_entries() const {
        std::vector<std::string> out;
        for (const auto& root : {site.cfg().storage_root_general, site.cfg().storage_root_legal_only}) {
            std::error_code ec;
            // The error_code overload makes a missing root yield no entries instead of throwing.
            for (const auto& e : fs::directory_iterator(paths::from_utf8(root), ec)) {
                const std::string name = paths::to_utf8(e.path().filename());
                // The staging folder stays for the next upload; only what is in it counts.
                if (name == STAGING_DIR_NAME) {
                    for (const auto& staged : fs::directory_iterator(e.path(), ec))
                        out.push_back(name + "/" + paths::to_utf8(staged.path().filename()));
                } else if (name.rfind("talvern.db", 0) != 0) {
                    out.push_back(name);
                }
            }
        }
        return out;
    }

    // A filled form for submission: NDA with two files and the first item ticked.
    void fill_nda(const std::vector<std::string>& attached) {
        choose_type("nda");
        // The padded title lets the registration test see trimming while the failure test sees the
        // field left as typed.
        set_text("title", "  秘密保持契約の締結  ");
        set_text("counterparty", "ABC商事株式会社");
        set_text("dept", "営業一部");
        set_text("external_deadline", "2026-06-30");
        widget<QPlainTextEdit>("note")->setPlainText(u("急ぎです"));
        widget<QCheckBox>("check_draft")->setChecked(true);
        QStringList paths;
        for (const auto& p : attached) paths << QString::fromStdString(p);
        // add_files skips the picker but runs the same per-file checks as the add button.
        form->add_files(paths);
    }
};

// ---- the form's parts ---------------------------------------------------------------

TEST_F(FormFixture, OpensEmptyWithTheContractTypesAndTheCommonQuestions) {
    open_form();
    auto* combo = widget<QComboBox>("contract_type");
    // Index -1 means no type is chosen yet, so the type-specific parts, such as the our_role
    // group, do not exist.
    EXPECT_EQ(combo->currentIndex(), -1);
    ASSERT_EQ(combo->count(), 8);
    EXPECT_EQ(s(combo->itemText(0)), "秘密保持契約");
    EXPECT_EQ(s(combo->itemText(7)), "データ処理契約");
    // A non-editable box allows only the listed contract types.
    EXPECT_FALSE(combo->isEditable());
    for (const char* name : {"title", "counterparty", "dept", "external_deadline"})
        EXPECT_TRUE(widget<QLineEdit>(name)->text().isEmpty()) << name;
    EXPECT_FALSE(widget<QCheckBox>("has_dpa")->isChecked());
    EXPECT_FALSE(widget<QCheckBox>("is_sensitive")->isChecked());
    EXPECT_EQ(form->radio_group("our_role"), nullptr);
    EXPECT_TRUE(form->attached_files().isEmpty());
    // Each common question starts at its last option.
    struct Preset {
        const char* key;
        const char* code;
    } presets[] = {{"template_owner", "unknown"},
                   {"counterparty_power", "unknown"},
                   {"signing_urgency", "unknown"},
                   {"deal_value_band", "unknown"},
                   {"unknown_exists", "no"}};
    for (const auto& p : presets) {
        ASSERT_NE(form->radio_group(p.key), nullptr) << p.key;
        EXPECT_EQ(form->radio_group(p.key)->selected(), p.code) << p.key;
    }
    // The whole form scrolls.
    EXPECT_EQ(form->findChild<QScrollArea*>("form_scroll"), form->scroll_area());
    // The submit button sits inside the scroll area, so the whole form scrolls together and the
    // button can be reached in a small window.
    EXPECT_TRUE(form->scroll_area()->isAncestorOf(widget("submit_button")));
}

TEST_F(FormFixture, ChoosingATypeRebuildsRolesQuestionsChecklistAndDpa) {
    site.mutable_cfg().contract_types[0].items[1].help = "何の検討かを記載";
    open_form();
    struct Case {
        const char* type;
        std::vector<std::string> role_labels;
        std::vector<std::string> type_question_keys;  // empty: the "no questions" text
        bool dpa;
        std::vector<std::string> checklist;  // object name and text of each box
    } cases[] = {
        {"nda", {"開示側", "受領側", "双方", "不明"}, {"nda_personal_data", "nda_third_party_share", "nda_highly_sensitive"}, false,
         {"check_draft", "【必須】 契約書ドラフト", "check_purpose", "【任意】 開示目的"}},
        {"license_agreement", {"ライセンサー", "ライセンシー", "不明"}, {}, false, {}},
        {"dpa", {"委託者", "受託者", "不明"}, {}, true, {}},
        {"outsource_contract", {"発注者", "受注者", "不明"}, {"work_acceptance_required", "work_custom_spec", "work_on_site_or_system"}, false, {}},
        {"dev_maintenance", {"委託者", "受託者", "不明"}, {"service_subcontracting", "service_system_access", "service_data_handling"}, false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        // The box is set to the opposite of the expected value first, so the test shows that the
        // type, not the earlier state, decides it.
        widget<QCheckBox>("has_dpa")->setChecked(!c.dpa);  // whatever the box said before, the type decides
        choose_type(c.type);
        auto* role = form->radio_group("our_role");
        ASSERT_NE(role, nullptr);
        EXPECT_EQ(role->labels(), c.role_labels);
        // The first code of the role group is preselected after each rebuild.
        EXPECT_EQ(role->selected(), role->codes().front());
        // Exactly one our_role row must remain after repeated rebuilds; a row left over from the
        // previous type would make this 2.
        EXPECT_EQ(form->findChildren<ui::request_form::RadioRow*>("our_role").size(), 1);

        auto* area = widget("type_question_area");
        auto* none = area->findChild<QLabel*>("no_type_questions");
        if (c.type_question_keys.empty()) {
            ASSERT_NE(none, nullptr);
            EXPECT_EQ(s(none->text()), "（この契約類型には追加質問はありません）");
        } else {
            EXPECT_EQ(none, nullptr);
        }
        // The area holds one radio row per type question and nothing more.
        EXPECT_EQ(area->findChildren<ui::request_form::RadioRow*>().size(), c.type_question_keys.size());
        for (const auto& key : c.type_question_keys) {
            ASSERT_NE(form->radio_group(key), nullptr) << key;
            EXPECT_EQ(form->radio_group(key)->selected(), "unknown");
            EXPECT_EQ(form->radio_group(key)->labels(), (std::vector<std::string>{"はい", "いいえ", "不明"}));
        }

        EXPECT_EQ(widget<QCheckBox>("has_dpa")->isChecked(), c.dpa);
        EXPECT_TRUE(widget<QCheckBox>("has_dpa")->isEnabled());
        auto boxes = widget("checklist_area")->findChildren<QCheckBox*>();
        std::vector<std::string> shown;
        for (auto* b : boxes) {
            shown.push_back(s(b->objectName()));
            shown.push_back(s(b->text()));
            EXPECT_FALSE(b->isChecked());
        }
        // Only nda has checklist items in this config; the other types build an empty checklist.
        EXPECT_EQ(shown, c.checklist);
    }
    // The hint of an item stands beside it; ticks are gone after a change of type.
    choose_type("nda");
    EXPECT_EQ(s(widget<QLabel>("hint_purpose")->text()), "  ヒント: 何の検討かを記載");
    widget<QCheckBox>("check_draft")->setChecked(true);
    choose_type("outsource_contract");
    choose_type("nda");
    // The tick is lost because changing the type rebuilds the checklist, even when the same type
    // is chosen again.
    EXPECT_FALSE(widget<QCheckBox>("check_draft")->isChecked());
}

TEST_F(FormFixture, WheelOverTheUnfocusedTypeBoxScrollsInsteadOfChangingTheType) {
    open_form();
    choose_type("nda");
    auto* combo = widget<QComboBox>("contract_type");
    // Focus is cleared because the test name says that only an unfocused box must pass the wheel
    // on.
    combo->clearFocus();
    const QPointF at(combo->width() / 2.0, combo->height() / 2.0);
    // A delta of -120 is one wheel notch downward; if the box took it, the selection would move
    // off nda.
    QWheelEvent wheel(at, combo->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(combo, &wheel);
    EXPECT_EQ(form->chosen_type(), "nda");
}

// ---- attachments ----------------------------------------------------------------------

TEST_F(FormFixture, FilesAreCheckedOneByOneAsThePickerHandsThemOver) {
    open_form();
    // Exactly 50 MiB is accepted and 50 MiB + 1 is refused, so the limit includes its own value.
    const std::string exact = file("exact.pdf", 50 * MiB);
    const std::string over = file("big.docx", 51 * MiB);
    const std::string one_byte_over = file("edge.xlsx", 50 * MiB + 1);
    // The upper-case ".PDF" is accepted, so the extension check ignores case.
    const std::string upper = file("Draft.PDF");
    const std::string exe = file("setup.exe");
    const std::string bare = file("README");
    // One Ok for each of the four refusals; the picker's names are checked in order, each refusal
    // showing its own error box.
    answer({Answer::Ok, Answer::Ok, Answer::Ok, Answer::Ok});
    dialogs::set_next_file_names({QString::fromStdString(exact), QString::fromStdString(over),
                                  QString::fromStdString(one_byte_over), QString::fromStdString(upper),
                                  QString::fromStdString(exe), QString::fromStdString(bare),
                                  QString::fromStdString(exact)});
    click("add_file_button");
    EXPECT_EQ(v(form->attached_files()), (Texts{exact, upper}));
    EXPECT_EQ(shown_texts(), (Texts{"ファイルサイズが上限 (50MB) を超えています: big.docx",
                                          "ファイルサイズが上限 (50MB) を超えています: edge.xlsx",
                                          "許可されていないファイル形式です: .exe",
                                          "許可されていないファイル形式です: （拡張子なし）"}));
    for (const auto& b : dialogs::shown()) EXPECT_EQ(b.kind, dialogs::Kind::Error);
    // The list shows names; the same file again (also by another spelling) is left out silently.
    auto* list = widget<QListWidget>("file_list");
    EXPECT_EQ(s(list->item(0)->text()), "exact.pdf");
    dialogs::reset();
    // The same Draft.PDF reached through "sub/.." counts as already attached, and no box comes up.
    form->add_files({QString::fromStdString(paths::to_utf8(files.path() / "sub" / ".." / "Draft.PDF"))});
    EXPECT_EQ(form->attached_files().size(), 2);
    EXPECT_TRUE(dialogs::shown().isEmpty());

    // A cancelled picker changes nothing.
    dialogs::set_next_file_names({});
    click("add_file_button");
    EXPECT_EQ(form->attached_files().size(), 2);
}

// An idle sign-out inside a refusal box ends the check of the chosen files:
// no further box comes up over the login, and nothing of the form (which
// may already be gone) is used.
TEST_F(FormFixture, ASignOutInsideARefusalEndsTheFileCheck) {
    // With deleted_inside true, deferred deletes run inside the box, so the form is destroyed
    // before the file check would resume.
    for (bool deleted_inside : {false, true}) {
        SCOPED_TRACE(deleted_inside);
        dialogs::reset();
        open_form();
        const std::string exe = file("setup.exe");
        const std::string bat = file("run.bat");
        const std::string pdf = file("draft.pdf");
        dialogs::set_next_file_names({QString::fromStdString(exe), QString::fromStdString(bat), QString::fromStdString(pdf)});
        // No answers are queued, so the error box reaches this handler, which signs out the way
        // the idle timer would.
        auto previous = dialogs::set_unexpected_handler([&](const QString& title, const QString&) {
            if (title != u("エラー")) return;
            app->logout();
            if (deleted_inside) QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        });
        click("add_file_button");
        // The earlier handler is restored so later iterations and tests keep their own handling.
        dialogs::set_unexpected_handler(previous);
        // Only the first refusal is shown: "run.bat" gets no box, and "draft.pdf" is never added.
        EXPECT_EQ(shown_texts(), (Texts{"許可されていないファイル形式です: .exe"}));
        // Deferred deletes are flushed so the login screen has replaced the form before its name
        // is checked.
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_EQ(s(app->current_screen()->objectName()), "login");
    }
}

TEST_F(FormFixture, RemovingTakesTheSelectedFileOnly) {
    open_form();
    const QString a = QString::fromStdString(file("a.pdf")), b = QString::fromStdString(file("b.pdf"));
    form->add_files({a, b});
    // With no row selected, the remove button leaves both files in place.
    click("remove_file_button");  // nothing selected
    EXPECT_EQ(form->attached_files(), QStringList({a, b})) << s(form->attached_files().join('|'));
    auto* list = widget<QListWidget>("file_list");
    list->setCurrentRow(1);
    click("remove_file_button");
    EXPECT_EQ(form->attached_files(), QStringList({a})) << s(form->attached_files().join('|'));
}

TEST_F(FormFixture, DroppedFilesPassTheSameChecks) {
    open_form();
    const std::string ok = file("memo.txt");
    const std::string exe = file("tool.exe");
    // A directory whose name ends in ".pdf" passes the extension check but is refused as a folder.
    fs::create_directories(files / "folder.pdf");
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(QString::fromStdString(ok)), QUrl::fromLocalFile(QString::fromStdString(exe)),
                  QUrl::fromLocalFile(QString::fromStdString(paths::to_utf8(files / "folder.pdf"))),
                  QUrl("https://example.com/contract.pdf")});
    auto* viewport = widget<QListWidget>("file_list")->viewport();
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &enter);
    EXPECT_TRUE(enter.isAccepted());
    // Two boxes are expected, one for the .exe and one for the folder.
    answer({Answer::Ok, Answer::Ok});
    QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &drop);
    EXPECT_TRUE(drop.isAccepted());
    QApplication::processEvents();  // the checks run once the drop has returned
    EXPECT_EQ(v(form->attached_files()), (Texts{ok}));
    EXPECT_EQ(shown_texts(), (Texts{"許可されていないファイル形式です: .exe", "フォルダは添付できません: folder.pdf"}));

    // Something that is no local file is not taken at all.
    QMimeData web;
    web.setUrls({QUrl("https://example.com/a.pdf")});
    QDragEnterEvent enter_web(QPoint(5, 5), Qt::CopyAction, &web, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &enter_web);
    // A drag that holds no local file is refused at enter, so no drop follows.
    EXPECT_FALSE(enter_web.isAccepted());
}

// ---- refusals before saving -------------------------------------------------------------

TEST_F(FormFixture, EachRefusalNamesItsFieldAndKeepsTheInput) {
    open_form();
    // Nothing chosen: the contract type is named first, the title not looked at yet.
    answer({Answer::Ok});
    click("submit_button");
    EXPECT_EQ(shown_texts(), (Texts{"契約類型: 必須項目です"}));
    // A refusal is an Error box titled "エラー".
    EXPECT_EQ(dialogs::shown()[0].kind, dialogs::Kind::Error);
    EXPECT_EQ(s(dialogs::shown()[0].title), "エラー");

    choose_type("sales_basic_agreement");
    // The text includes a full-width space, which also counts as blank.
    set_text("title", "　 ");  // blanks only, a full-width one included
    set_text("counterparty", "相手方X");
    dialogs::reset();
    answer({Answer::Ok});
    click("submit_button");
    EXPECT_EQ(shown_texts(), (Texts{"件名: 必須項目です"}));

    set_text("title", "取引基本契約");
    struct Deadline {
        const char* text;
        bool accepted;
    } deadlines[] = {{"2026/01/05", false}, {"2026-1-5", false}, {"2026-02-30", false},
                     {"2026-01-05 10:00", false}, {"令和8年1月5日", false}, {"", true}, {" 2026-01-05 ", true}};
    for (const auto& d : deadlines) {
        SCOPED_TRACE(d.text);
        set_text("external_deadline", d.text);
        dialogs::reset();
        // Accepted: the next step asks about the missing files; "no" stops there.
        answer({d.accepted ? Answer::No : Answer::Ok});
        click("submit_button");
        // Each click shows exactly one box, because a refusal or a "no" ends the submission before
        // any later step.
        ASSERT_EQ(dialogs::shown().size(), 1);
        EXPECT_EQ(s(dialogs::shown()[0].text), d.accepted ? "ファイルが添付されていません。このまま提出しますか？"
                                                           : "外部締切日の形式が不正です。YYYY-MM-DD で入力してください。");
        // The field keeps the text as typed after the click, padding included.
        EXPECT_EQ(s(widget<QLineEdit>("external_deadline")->text()), d.text);
    }
    // Declining the confirmation stops as well; nothing was registered meanwhile.
    dialogs::reset();
    // Yes goes past the missing-files question, and No declines the final confirmation.
    answer({Answer::Yes, Answer::No});
    click("submit_button");
    EXPECT_EQ(shown_titles(), (Texts{"確認", "確認"}));
    EXPECT_EQ(s(dialogs::shown()[1].text), "以下の内容で法務依頼を提出します。よろしいですか？");
    EXPECT_EQ(count("SELECT COUNT(*) FROM requests"), 0);
    // The inputs survive the declined confirmation, and the form stays the current screen.
    EXPECT_EQ(form->chosen_type(), "sales_basic_agreement");
    EXPECT_EQ(s(widget<QLineEdit>("title")->text()), "取引基本契約");
    EXPECT_EQ(s(widget<QLineEdit>("counterparty")->text()), "相手方X");
    EXPECT_EQ(app->current_screen(), form);
}

TEST_F(FormFixture, CancelGoesHomeWithoutAsking) {
    open_form();
    set_text("title", "途中まで");
    click("cancel_button");
    EXPECT_EQ(s(app->current_screen()->objectName()), "home_requester");
    EXPECT_TRUE(dialogs::shown().isEmpty());
}

// ---- the sensitivity suggestion -------------------------------------------------------------

TEST_F(FormFixture, SuggestionOffersTheSensitiveFolderAndTheAnswerDecides) {
    struct Case {
        const char* name;
        bool ticked_before;
        Answer suggestion;  // unused when no suggestion is shown
        bool sensitive;
    } cases[] = {
        {"nda, answered no", false, Answer::No, false},
        {"nda, answered yes", false, Answer::Yes, true},
        {"ticked beforehand", true, Answer::Ok, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        dialogs::reset();
        open_form();
        choose_type("nda");
        set_text("title", "NDA締結");
        widget<QCheckBox>("is_sensitive")->setChecked(c.ticked_before);
        // The first answer goes past the missing-files question; the suggestion box comes only
        // when the box was unticked, so only then is its answer queued.
        if (c.ticked_before) answer({Answer::Yes, Answer::Yes, Answer::Ok});
        else answer({Answer::Yes, c.suggestion, Answer::Yes, Answer::Ok});
        click("submit_button");

        Texts expected_titles = {"確認"};
        if (!c.ticked_before) expected_titles.push_back("機微案件の可能性");
        expected_titles.insert(expected_titles.end(), {"確認", "完了"});
        EXPECT_EQ(shown_titles(), expected_titles);
        if (!c.ticked_before) {
            // The suggestion names the contract type that triggered it.
            EXPECT_TRUE(dialogs::shown()[1].text.startsWith(u("検出理由: 契約類型「nda」\n\n入力内容に機微案件の可能性")));
        }

        // The receipt number is cut from the done box's text after its fixed prefix.
        const std::string id = s(dialogs::shown().last().text).substr(std::string("依頼を受け付けました。\n受付番号: ").size());
        EXPECT_EQ(*site.integer("SELECT is_sensitive FROM requests WHERE request_id = ?", id), c.sensitive ? 1 : 0);
        const std::string folder = *site.text("SELECT folder_path FROM requests WHERE request_id = ?", id);
        const std::string root = c.sensitive ? site.cfg().storage_root_legal_only : site.cfg().storage_root_general;
        // The case folder's parent is the legal-only root for sensitive cases and the general root
        // otherwise.
        EXPECT_EQ(paths::to_utf8(paths::from_utf8(folder).parent_path()), root);
    }
}

// The idle sign-out fires while the suggestion is open: the submission ends
// there. The next box, answered by whoever comes to the PC, must not register
// a case for nobody (no requester, every department able to see it).
TEST_F(FormFixture, ASignOutDuringTheQuestionsEndsTheSubmission) {
    open_form();
    fill_nda({file("draft.pdf")});
    // Signs out when the suggestion appears and queues Yes for any following confirmation, so the
    // form would register a case if it carried on.
    auto previous = dialogs::set_unexpected_handler([this](const QString& title, const QString&) {
        if (title != u("機微案件の可能性")) return;
        app->logout();
        dialogs::set_next_answer(Answer::Yes);  // the confirmation, should it come
    });
    click("submit_button");
    dialogs::set_unexpected_handler(previous);
    // Nothing is stored, and no box comes after the suggestion.
    EXPECT_EQ(*site.integer("SELECT COUNT(*) FROM requests"), 0);
    EXPECT_EQ(shown_titles(), (Texts{"機微案件の可能性"}));
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(s(app->current_screen()->objectName()), "login");
}

// ---- registration --------------------------------------------------------------------------

TEST_F(FormFixture, RegistersEndToEndWithTheEngine) {
    TempDir engine_dir;
    // The engine library is loaded from the build's binary folder; the test fails if it is
    // missing.
    ASSERT_TRUE(MirevoClient::instance().load({fs::path(TALVERN_BIN_DIR)})) << "libmirevo not built";
    // The engine keeps its own database in a temporary folder, which the test reads directly
    // below.
    ASSERT_TRUE(mirevo::init_db(paths::to_utf8(engine_dir / "mirevo.db")));
    open_form();
    const std::string a = file("契約書ドラフト.docx"), b = file("会社概要.pdf");
    fill_nda({a, b});
    // Answers that differ from the defaults let the engine's stored JSON be checked for them.
    form->radio_group("our_role")->select("recipient");
    form->radio_group("template_owner")->select("theirs");
    form->radio_group("nda_personal_data")->select("yes");

    LogCapture logs;
    answer({Answer::No, Answer::Yes, Answer::Ok});  // suggestion: no; confirm; done
    click("submit_button");
    EXPECT_EQ(shown_titles(), (Texts{"機微案件の可能性", "確認", "完了"}));
    // On a fresh site the first case number ends in 000001.
    EXPECT_EQ(s(dialogs::shown().last().text), "依頼を受け付けました。\n受付番号: KQ-2026-000001");
    EXPECT_EQ(dialogs::shown().last().kind, dialogs::Kind::Info);
    EXPECT_EQ(s(app->current_screen()->objectName()), "home_requester");

    // The case database: the case with trimmed texts, its ticks and its files.
    const std::string id = "KQ-2026-000001";
    EXPECT_EQ(*site.text("SELECT title FROM requests WHERE request_id = ?", id), "秘密保持契約の締結");
    EXPECT_EQ(*site.text("SELECT requester_name FROM requests WHERE request_id = ?", id), "sato");
    EXPECT_EQ(*site.text("SELECT requester_dept FROM requests WHERE request_id = ?", id), "営業一部");
    EXPECT_EQ(*site.text("SELECT external_deadline FROM requests WHERE request_id = ?", id), "2026-06-30");
    EXPECT_EQ(*site.text("SELECT note FROM requests WHERE request_id = ?", id), "急ぎです");
    // nda leaves the DPA box unticked.
    EXPECT_EQ(*site.integer("SELECT has_dpa FROM requests WHERE request_id = ?", id), 0);
    // fill_nda ticks only the draft item, so draft is submitted and purpose is not.
    EXPECT_EQ(*site.integer("SELECT is_submitted FROM request_items WHERE request_id = ? AND item_key = 'draft'", id), 1);
    EXPECT_EQ(*site.integer("SELECT is_submitted FROM request_items WHERE request_id = ? AND item_key = 'purpose'", id), 0);
    // ORDER BY version lists the files in the order they were attached.
    EXPECT_EQ(*site.text("SELECT group_concat(original_name, '|') FROM (SELECT original_name FROM files "
                         "WHERE request_id = ? ORDER BY version)", id),
              "契約書ドラフト.docx|会社概要.pdf");
    // The share: both copies in 00_Request.
    const fs::path folder = paths::from_utf8(*site.text("SELECT folder_path FROM requests WHERE request_id = ?", id));
    EXPECT_TRUE(fs::exists(folder / "00_Request" / paths::from_utf8("契約書ドラフト.docx")));
    EXPECT_TRUE(fs::exists(folder / "00_Request" / paths::from_utf8("会社概要.pdf")));

    // The engine: the case copy with the answers and the risk result, and the two contract files.
    auto risk = mirevo::get_risk_result(id);
    ASSERT_TRUE(risk.has_value());
    EXPECT_TRUE(risk->contains("score"));
    EXPECT_TRUE(logs.contains("[SYNC] case_contract_files inserted (create): case_id=KQ-2026-000001 2 files"));
    EXPECT_FALSE(logs.contains("Zelvix リスク判定に失敗しました"));
    EXPECT_FALSE(logs.contains("Mirevo 連携に失敗しました"));
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(paths::to_utf8(engine_dir / "mirevo.db").c_str(), &db), SQLITE_OK);
    // Returns the first column of the first row, or an empty string when prepare or step fails.
    auto one_text = [&](const char* sql) {
        sqlite3_stmt* st = nullptr;
        std::string out;
        if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW)
            out = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
        sqlite3_finalize(st);
        return out;
    };
    const std::string answers = one_text("SELECT zelvix_answers_json FROM cases WHERE case_id = 'KQ-2026-000001'");
    sqlite3_close(db);
    // Parsing without exceptions yields a discarded value on bad input, which the is_object check
    // then rejects.
    auto answers_json = nlohmann::json::parse(answers, nullptr, false);
    ASSERT_TRUE(answers_json.is_object()) << answers;
    EXPECT_EQ(answers_json.value("contract_type", ""), "nda");
    EXPECT_EQ(answers_json.value("our_role", ""), "recipient");
    // These answers are searched in the raw text, without fixing where in the JSON they sit.
    EXPECT_NE(answers.find("theirs"), std::string::npos);
    EXPECT_NE(answers.find("nda_personal_data"), std::string::npos);
}

// The commit reached the disk but reported an error: the case is stored, so
// the user is told so and the form is left rather than offered again.
TEST_F(FormFixture, ACaseStoredDespiteAnErrorIsNotOfferedForSavingAgain) {
    open_form();
    fill_nda({file("draft.pdf")});
    widget<QCheckBox>("is_sensitive")->setChecked(true);
    // The next commit reaches the disk but reports failure.
    talvern::db_testing::report_next_commit_failed();
    // Ticking sensitive skips the suggestion, so only the confirmation and the warning need
    // answers.
    answer({Answer::Yes, Answer::Ok});
    click("submit_button");
    EXPECT_EQ(shown_titles(), (Texts{"確認", "警告"}));
    EXPECT_EQ(dialogs::shown().last().kind, dialogs::Kind::Warning);
    // rfind at position 0 is a prefix test; the warning goes on after the stored-despite-error
    // sentence.
    EXPECT_EQ(s(dialogs::shown().last().text)
                  .rfind("依頼を受け付けました。\n受付番号: KQ-2026-000001\n\n保存の最後にエラーが報告されましたが、"
                         "データベースには保存されています。",
                         0),
              0u)
        << s(dialogs::shown().last().text);
    // The user is sent home, so the saved case cannot be submitted a second time.
    EXPECT_EQ(s(app->current_screen()->objectName()), "home_requester");
    EXPECT_EQ(count("SELECT COUNT(*) FROM requests"), 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM files"), 1);
}

// The commit reported an error and the database could not be read to tell
// whether it is stored: the user is warned to look in the list before
// sending again, and keeps what was entered.
TEST_F(FormFixture, ARegistrationOfUnknownOutcomeSaysToLookBeforeSendingAgain) {
    open_form();
    fill_nda({file("draft.pdf")});
    widget<QCheckBox>("is_sensitive")->setChecked(true);
    talvern::db_testing::report_next_commit_failed();
    // The next connection also fails, so the form cannot read back whether the case was stored.
    talvern::db_testing::fail_connections_after_reported_commit(1);
    answer({Answer::Yes, Answer::Ok});
    click("submit_button");
    EXPECT_EQ(shown_titles(), (Texts{"確認", "警告"}));
    EXPECT_EQ(dialogs::shown().last().kind, dialogs::Kind::Warning);
    EXPECT_EQ(s(dialogs::shown().last().text).rfind("保存の最後にエラーが報告され、保存されたかどうかを確かめられませんでした。", 0),
              0u)
        << s(dialogs::shown().last().text);
    // The form stays open with the input for the user to check and resend.
    EXPECT_EQ(s(app->current_screen()->objectName()), "new_request");
}

// The case is registered but its records in "90_Log" cannot be written: the
// user learns which, and that the case must not be registered again.
TEST_F(FormFixture, ARegistrationWhoseLogRecordsFailSaysSo) {
    // A first case tells the length of the case folder's name; the next one
    // has the same length. Its root is then so deep that the folder and the
    // attachment fit the system's path limit (4096 bytes) but "90_Log"'s files
    // do not.
    open_form();
    fill_nda({file("draft.pdf")});
    answer({Answer::No, Answer::Yes, Answer::Ok});
    click("submit_button");
    ASSERT_EQ(dialogs::shown().last().kind, dialogs::Kind::Info);
    // The first case's folder; the query reads the only row.
    const std::string first_folder = *site.text("SELECT folder_path FROM requests");
    const size_t name_len = paths::to_utf8(paths::from_utf8(first_folder).filename()).size();
    // root_len makes root + "/" + folder name + "/00_Request/draft.pdf" come to 4095 bytes; with a
    // 20-byte folder name, root_len = 4095 - 1 - 20 - 21 = 4053.
    const size_t root_len = 4095 - 1 - name_len - std::string("/00_Request/draft.pdf").size();
    fs::path root = files / "deep";
    while (paths::to_utf8(root).size() + 201 < root_len) root /= std::string(200, 'd');
    // The last component fills up to root_len, less one byte for its separator.
    root /= std::string(root_len - paths::to_utf8(root).size() - 1, 'e');
    ASSERT_EQ(paths::to_utf8(root).size(), root_len);
    fs::create_directories(root);
    // db_path is fixed to its resolved path, so the second form keeps using the same database
    // after the storage root changes.
    site.mutable_cfg().db_path = site.cfg().resolved_db_path();
    site.mutable_cfg().storage_root_general = paths::to_utf8(root);
    // The app's own length limit is raised so that the system limit is what stops the "90_Log"
    // files.
    site.mutable_cfg().path_max_length = 32767;

    dialogs::reset();
    open_form();
    fill_nda({file("draft.pdf")});
    answer({Answer::No, Answer::Yes, Answer::Ok});
    click("submit_button");
    EXPECT_EQ(dialogs::shown().last().kind, dialogs::Kind::Warning);
    const std::string text = s(dialogs::shown().last().text);
    EXPECT_EQ(text.rfind("依頼を受け付けました。\n受付番号: KQ-2026-000002\n\n"
                         "依頼は KQ-2026-000002 として登録されましたが、案件フォルダの 90_Log に次の記録を書き込めませんでした。",
                         0),
              0u)
        << text;
    EXPECT_NE(text.find("再登録はしないでください。"), std::string::npos);
    // The warning lists the records it could not write, meta_snapshot.json among them.
    EXPECT_NE(text.find("meta_snapshot.json"), std::string::npos);
    EXPECT_EQ(s(app->current_screen()->objectName()), "home_requester");
    // The case is stored even though its log records failed.
    EXPECT_EQ(count("SELECT COUNT(*) FROM requests"), 2);
}

TEST_F(FormFixture, WithoutTheEngineTheCaseRegistersAndOnlyTheLogTellsIt) {
    open_form();
    fill_nda({file("draft.pdf")});
    widget<QCheckBox>("is_sensitive")->setChecked(true);
    LogCapture logs;
    // Sensitive is ticked, so there is no suggestion: Yes confirms and Ok closes the done box.
    answer({Answer::Yes, Answer::Ok});
    click("submit_button");
    EXPECT_EQ(shown_titles(), (Texts{"確認", "完了"}));
    EXPECT_EQ(s(dialogs::shown().last().text), "依頼を受け付けました。\n受付番号: KQ-2026-000001");
    EXPECT_EQ(count("SELECT COUNT(*) FROM requests"), 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM files"), 1);
    // Without the engine, both failures are logged as warnings only, and the user sees the normal
    // done box.
    EXPECT_TRUE(logs.contains("[WARNING] ui.new_request_frame: Zelvix リスク判定に失敗しました"));
    EXPECT_TRUE(logs.contains("[WARNING] ui.new_request_frame: Mirevo 連携に失敗しました（受付は完了済み）"));
    // No sync lines appear because the engine was never loaded.
    EXPECT_FALSE(logs.contains("[SYNC]"));
    EXPECT_FALSE(logs.contains("[ERROR]"));
}

TEST_F(FormFixture, DpaBoxAddsTheDataProcessingItems) {
    open_form();
    choose_type("dpa");
    set_text("title", "データ処理契約");
    answer({Answer::Yes, Answer::Yes, Answer::Ok});  // no files: go on; confirm; done
    click("submit_button");
    EXPECT_EQ(shown_titles(), (Texts{"確認", "確認", "完了"}));
    EXPECT_EQ(*site.integer("SELECT has_dpa FROM requests"), 1);
    // The DPA type adds only the "dpa_scope" item.
    EXPECT_EQ(*site.text("SELECT group_concat(item_key, '|') FROM (SELECT item_key FROM request_items ORDER BY sort_order)"),
              "dpa_scope");
}

// ---- failed registrations --------------------------------------------------------------------

TEST_F(FormFixture, FailedRegistrationLeavesNothingAndTheFormCanBeSubmittedAgain) {
    struct Case {
        const char* name;
        std::function<void(FormFixture&)> before_open;     // configuration of the window
        std::vector<Grant> grants;
        std::function<std::function<void()>(FormFixture&, const std::vector<std::string>&)> break_it;  // returns the mend
        const char* cause;  // part of the error text
    };
    const std::vector<Grant> requester = {Grant("requester", std::nullopt, true)};
    std::vector<Case> cases = {
        {"a file vanished after it was added", nullptr, requester,
         [](FormFixture&, const std::vector<std::string>& added) -> std::function<void()> {
             // The second file is renamed away after it was added, and the mend renames it back.
             const std::string gone = added[1];
             const std::string saved = gone + ".saved";
             fs::rename(paths::from_utf8(gone), paths::from_utf8(saved));
             return [gone, saved] { fs::rename(paths::from_utf8(saved), paths::from_utf8(gone)); };
         },
         ""},
        {"database locked past all attempts",
         [](FormFixture& f) {
             f.site.mutable_cfg().retry_max_attempts = 2;
             set_busy_timeout_ms(50);
         },
         requester,
         [](FormFixture& f, const std::vector<std::string>&) -> std::function<void()> {
             // The handle lives on the heap so the mend lambda, which copies the pointer, can
             // close it after this lambda has returned.
             auto* db = new sqlite3*(nullptr);
             sqlite3_open(f.site.cfg().resolved_db_path().c_str(), db);
             // BEGIN IMMEDIATE takes and holds the write lock, so every save attempt finds the
             // database busy; two attempts at 50 ms keep the test short.
             sqlite3_exec(*db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
             return [db] {
                 sqlite3_exec(*db, "ROLLBACK", nullptr, nullptr, nullptr);
                 sqlite3_close(*db);
                 delete db;
             };
         },
         ""},
        {"share unreachable",
         [](FormFixture& f) {
             // The legal-only root is placed under no_share, which break_it then creates as a
             // plain file.
             f.site.mutable_cfg().storage_root_legal_only = paths::to_utf8(f.files / "no_share" / "legal_only");
         },
         requester,
         [](FormFixture& f, const std::vector<std::string>&) -> std::function<void()> {
             // Sensitive cases go to the legal-only root, where a file blocks the folder.
             talvern::testing::write_file(f.files / "no_share", "not a folder");
             f.widget<QCheckBox>("is_sensitive")->setChecked(true);
             // The mend refers to the fixture by reference, which stays valid because the fixture
             // outlives the loop.
             return [&f] { fs::remove(f.files / "no_share"); };
         },
         ""},
        {"path too long",
         [](FormFixture& f) { f.site.mutable_cfg().path_max_length = 40; }, requester,
         [](FormFixture&, const std::vector<std::string>&) -> std::function<void()> { return nullptr; },
         "パスが長すぎます"},
        {"administrator without the requester role",
         nullptr, {Grant("system_admin", std::nullopt, true)},
         [](FormFixture&, const std::vector<std::string>&) -> std::function<void()> { return nullptr; },
         "権限がありません。必要なロール: 営業担当"},
    };
    // A copy of the config is kept so each case starts from it, and before_open changes apply to
    // that case only.
    const AppConfig original = site.cfg();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        site.mutable_cfg() = original;
        if (c.before_open) c.before_open(*this);
        dialogs::reset();
        open_form(c.grants);
        const std::vector<std::string> added = {file("draft.docx"), file("profile.pdf")};
        fill_nda(added);
        // Ticking purpose as well lets the checks below show that both ticks survive the failure.
        widget<QCheckBox>("check_purpose")->setChecked(true);
        std::function<void()> mend = c.break_it(*this, added);
        // Read after break_it, because the share case ticks sensitive there; it decides whether
        // the suggestion is answered.
        const bool sensitive = widget<QCheckBox>("is_sensitive")->isChecked();

        LogCapture logs;
        if (sensitive) answer({Answer::Yes, Answer::Ok});
        else answer({Answer::No, Answer::Yes, Answer::Ok});
        click("submit_button");
        ASSERT_FALSE(dialogs::shown().isEmpty());
        const auto& box = dialogs::shown().last();
        EXPECT_EQ(box.kind, dialogs::Kind::Error);
        EXPECT_TRUE(box.text.startsWith(u("保存に失敗しました。\n"))) << s(box.text);
        EXPECT_GT(box.text.size(), u("保存に失敗しました。\n").size()) << "the cause is shown";
        EXPECT_TRUE(box.text.contains(u(c.cause))) << s(box.text);
        EXPECT_TRUE(logs.contains("依頼保存失敗", LogLevel::Error));
        // The saving overlay is closed after the failure.
        EXPECT_EQ(app->findChild<QDialog*>("SavingOverlay"), nullptr);

        // Nothing is left behind, and the form still holds everything.
        EXPECT_EQ(count("SELECT COUNT(*) FROM requests"), 0);
        EXPECT_EQ(count("SELECT COUNT(*) FROM files"), 0);
        // No case folder or staged file remains in either root.
        EXPECT_EQ(share_entries(), std::vector<std::string>{});
        EXPECT_EQ(app->current_screen(), form);
        EXPECT_EQ(form->chosen_type(), "nda");
        // The title is still as typed, padding included.
        EXPECT_EQ(s(widget<QLineEdit>("title")->text()), "  秘密保持契約の締結  ");
        EXPECT_EQ(s(widget<QLineEdit>("external_deadline")->text()), "2026-06-30");
        EXPECT_EQ(s(widget<QPlainTextEdit>("note")->toPlainText()), "急ぎです");
        EXPECT_TRUE(widget<QCheckBox>("check_draft")->isChecked());
        EXPECT_TRUE(widget<QCheckBox>("check_purpose")->isChecked());
        EXPECT_EQ(widget<QCheckBox>("is_sensitive")->isChecked(), sensitive);
        EXPECT_EQ(form->attached_files().size(), 2);

        // Cases without a mend stop after the failure checks.
        if (!mend) continue;
        mend();
        dialogs::reset();
        answer({Answer::Yes, Answer::Ok});  // the sensitive choice is kept: no second suggestion
        // When not sensitive, the queue is replaced with a No in front for the suggestion.
        if (!sensitive) {
            dialogs::reset();
            answer({Answer::No, Answer::Yes, Answer::Ok});
        }
        click("submit_button");
        // The number is again 000001, because the failed attempt left no case behind.
        EXPECT_EQ(s(dialogs::shown().last().text), "依頼を受け付けました。\n受付番号: KQ-2026-000001");
        EXPECT_EQ(count("SELECT COUNT(*) FROM files"), 2);
        // Leave the next case a clean site.
        site.exec("DELETE FROM files");
        site.exec("DELETE FROM request_items");
        site.exec("DELETE FROM status_history");
        site.exec("DELETE FROM audit_log");
        site.exec("DELETE FROM requests");
        // Clearing the sequences makes the next case's successful retry also get 000001.
        site.exec("DELETE FROM request_sequences");
        for (const auto& root : {site.cfg().storage_root_general, site.cfg().storage_root_legal_only})
            for (const auto& e : fs::directory_iterator(paths::from_utf8(root)))
                if (paths::to_utf8(e.path().filename()).rfind("talvern.db", 0) != 0) fs::remove_all(e.path());
    }
}

}  // namespace
