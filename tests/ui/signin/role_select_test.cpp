#include "ui/signin/sign_in_fixture.h"
#include "ui/widgets/themed_widgets.h"
#include "ui/signin/role_select_frame.h"
#include "ui/shell/theme.h"

#include <QCursor>
#include <QLabel>

using namespace talvern;
namespace dialogs = talvern::ui::dialogs;
namespace theme = talvern::ui::theme;

namespace {

struct RoleSelectFixture : talvern::testing::SignInFixture {
    void SetUp() override {
        SignInFixture::SetUp();
        QCursor::setPos(0, 0);
        app = std::make_unique<ui::App>(std::make_shared<const AppConfig>(site.cfg()), true);
        app->move(100, 100);
        app->show();
        QApplication::processEvents();
    }
    void TearDown() override {
        QCursor::setPos(0, 0);
        SignInFixture::TearDown();
    }
    ui::RoleSelectFrame* frame() const { return qobject_cast<ui::RoleSelectFrame*>(app->screen("role_select")); }
    ui::RoleCard* card(const char* key) const {
        return app->findChild<ui::RoleCard*>(QStringLiteral("role_card_%1").arg(QLatin1String(key)));
    }
    static QColor background(QWidget* w) { return w->palette().color(QPalette::Window); }
    static void send(QWidget* w, QEvent::Type type) {
        QEvent e(type);
        QApplication::sendEvent(w, &e);
    }
    static void pointer_to(QWidget* w) { QCursor::setPos(w->mapToGlobal(w->rect().center())); }
};

TEST_F(RoleSelectFixture, FourCardsInOrderUnderTheHeader) {
    ASSERT_EQ(current_key(), "role_select");
    ASSERT_NE(frame(), nullptr);
    std::vector<std::string> titles;
    for (auto* c : frame()->cards()) titles.push_back(c->findChild<QLabel*>("RoleTitle")->text().toStdString());
    EXPECT_EQ(titles, (std::vector<std::string>{"担当者", "法務", "決裁者", "監査"}));
    auto* inner = card("approver")->findChild<QWidget*>("RoleCardInner");
    EXPECT_EQ(inner->size(), QSize(theme::ROLE_CARD_W, theme::ROLE_CARD_H));
    EXPECT_EQ(background(card("approver")->findChild<QWidget*>("RoleAccent")), theme::color(theme::CLR_ROLE_APPROVER));
    auto* header = frame()->findChild<ui::AppHeader*>("AppHeader");
    ASSERT_NE(header, nullptr);
    EXPECT_EQ(header->user_name(), QString());  // nobody is signed in
}

TEST_F(RoleSelectFixture, HoverFollowsThePointerAcrossTheCardsOwnWidgets) {
    ui::RoleCard* c = card("requester");
    ASSERT_NE(c, nullptr);
    auto* title = c->findChild<QWidget*>("RoleTitle");
    auto* subtitle = c->findChild<QWidget*>("RoleSubtitle");
    auto* arrow = c->findChild<QLabel*>("RoleArrow");
    auto* inner = c->findChild<QWidget*>("RoleCardInner");
    auto* badge = c->findChild<QWidget*>("RoleBadge");
    EXPECT_EQ(background(c), theme::color(theme::CLR_ROLE_CARD_BORDER));

    pointer_to(title);
    send(title, QEvent::Enter);
    EXPECT_TRUE(c->hovered());
    EXPECT_EQ(background(c), theme::color(theme::CLR_ROLE_CARD_BORDER_HOV));
    EXPECT_EQ(background(inner), theme::color(theme::CLR_ROLE_CARD_HOV));
    EXPECT_EQ(background(badge), theme::color(theme::CLR_ROLE_REQUESTER));
    EXPECT_EQ(arrow->palette().color(QPalette::WindowText), theme::color(theme::CLR_TEXT));

    // From the title to the subtitle and the arrow: still inside, no flicker.
    for (QWidget* next : {subtitle, static_cast<QWidget*>(arrow)}) {
        pointer_to(next);
        send(title, QEvent::Leave);
        send(next, QEvent::Enter);
        EXPECT_TRUE(c->hovered());
        EXPECT_EQ(background(c), theme::color(theme::CLR_ROLE_CARD_BORDER_HOV));
    }

    QCursor::setPos(0, 0);
    send(arrow, QEvent::Leave);
    EXPECT_FALSE(c->hovered());
    EXPECT_EQ(background(c), theme::color(theme::CLR_ROLE_CARD_BORDER));
    EXPECT_EQ(background(inner), theme::color(theme::CLR_ROLE_CARD_BG));
    EXPECT_EQ(arrow->palette().color(QPalette::WindowText), QColor("#C4CEDF"));
}

TEST_F(RoleSelectFixture, ChoosingACardShowsThatHomeWithoutSignIn) {
    struct Case {
        const char* key;
        const char* part;
        const char* home;
        const char* status;
    } cases[] = {
        {"requester", "RoleSubtitle", "home_requester", "ユーザー: ---  |  ロール: 担当者"},
        {"approver", "RoleArrow", "home_approver", "ユーザー: ---  |  ロール: 決裁者"},
        {"auditor", "RoleIcon", "home_auditor", "ユーザー: ---  |  ロール: 監査"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        app.reset();
        app = std::make_unique<ui::App>(std::make_shared<const AppConfig>(site.cfg()), true);
        app->show();
        QTest::mouseClick(card(c.key)->findChild<QWidget*>(c.part), Qt::LeftButton);
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_EQ(current_key(), c.home);
        EXPECT_EQ(app->status_text().toStdString(), c.status);
        EXPECT_FALSE(get_current_session().has_value());
    }
    EXPECT_TRUE(dialogs::shown().isEmpty());
    EXPECT_EQ(*site.integer("SELECT COUNT(*) FROM auth_audit_logs"), 0);
}

TEST_F(RoleSelectFixture, LegalCardAnswersNotSignedInAndStays) {
    dialogs::set_next_answer(dialogs::Answer::Ok);
    QTest::mouseClick(card("legal")->findChild<QWidget*>("RoleTitle"), Qt::LeftButton);
    ASSERT_EQ(dialogs::shown().size(), 1);
    EXPECT_EQ(dialogs::shown()[0].kind, dialogs::Kind::Warning);
    EXPECT_EQ(dialogs::shown()[0].text.toStdString(), "ログインしていません。");
    EXPECT_EQ(current_key(), "role_select");
    EXPECT_FALSE(app->current_role().has_value());
}

}  // namespace
