#include "core/access/auth_test_fixture.h"
#include "ui/widgets/dept_edit_dialog.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

using namespace talvern;
using talvern::testing::AuthSite;
using talvern::testing::Grant;

namespace {

struct DeptDialogFixture : ::testing::Test {
    AuthSite site;
    ConfigPtr cfg = std::make_shared<const AppConfig>(site.cfg());
    std::vector<std::int64_t> created;

    std::unique_ptr<ui::DeptEditDialog> create_dialog() {
        return std::make_unique<ui::DeptEditDialog>(nullptr, cfg, [this](std::int64_t id) { created.push_back(id); });
    }
    static void enter(ui::DeptEditDialog& dlg, const char* name, const char* code) {
        dlg.findChild<QLineEdit*>("dept_name")->setText(QString::fromUtf8(name));
        dlg.findChild<QLineEdit*>("dept_code")->setText(QString::fromUtf8(code));
    }
    static void save(ui::DeptEditDialog& dlg) {
        QTest::mouseClick(dlg.findChild<QPushButton*>("dept_save"), Qt::LeftButton);
    }
    std::optional<Department> by_code(const std::string& code) {
        for (const auto& d : DepartmentRepo::list_all(site.cfg()))
            if (d.department_code == code) return d;
        return std::nullopt;
    }
    std::int64_t count() { return *site.integer("SELECT COUNT(*) FROM departments"); }
};

TEST_F(DeptDialogFixture, CreationFormLooksAsExpected) {
    auto dlg = create_dialog();
    EXPECT_EQ(dlg->windowTitle().toStdString(), "部署追加");
    EXPECT_TRUE(dlg->isModal());
    EXPECT_FALSE(dlg->findChild<QLineEdit*>("dept_code")->isReadOnly());
    EXPECT_EQ(dlg->findChild<QLabel*>("dept_code_hint")->text().toStdString(), "※ 空欄の場合は自動生成されます");
    EXPECT_EQ(dlg->findChild<QCheckBox*>("dept_active"), nullptr);
}

TEST_F(DeptDialogFixture, RefusalsWriteNothingAndKeepTheDialogOpen) {
    site.add_department("sales", "営業部");
    site.add_department("old", "旧部署", false);
    struct Case {
        const char* name;
        const char* dept_name;
        const char* code;
        const char* message;
    } cases[] = {
        {"empty name", "", "x", "部署名を入力してください。"},
        {"blank name", " 　", "x", "部署名を入力してください。"},
        {"name taken", "営業部", "", "同名の部署「営業部」が既に存在します。"},
        {"name taken by an inactive department", " 旧部署 ", "", "同名の部署「旧部署」が既に存在します。"},
        {"code taken", "新部署", " sales ", "部署コード「sales」は既に使用されています。"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto dlg = create_dialog();
        dlg->show();
        enter(*dlg, c.dept_name, c.code);
        save(*dlg);
        EXPECT_EQ(dlg->error_text().toStdString(), c.message);
        EXPECT_TRUE(dlg->isVisible());
        EXPECT_EQ(dlg->result(), QDialog::Rejected);
    }
    EXPECT_EQ(count(), 2);
    EXPECT_TRUE(created.empty());
}

TEST_F(DeptDialogFixture, CreatesWithGeneratedOrTypedCodeAndReportsTheId) {
    site.add_department("dept_001", "手入力の部署");
    site.add_department("dept_003", "無効の部署", false);
    struct Case {
        const char* dept_name;
        const char* code;
        const char* stored_code;
    } cases[] = {
        {" 知財部 ", "", "dept_002"},
        {"総務部", "", "dept_004"},
        {"人事部", "  hr ", "hr"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.dept_name);
        auto dlg = create_dialog();
        dlg->show();
        enter(*dlg, c.dept_name, c.code);
        save(*dlg);
        EXPECT_EQ(dlg->error_text().toStdString(), "");
        EXPECT_EQ(dlg->result(), QDialog::Accepted);
        auto d = by_code(c.stored_code);
        ASSERT_TRUE(d.has_value());
        EXPECT_EQ(d->department_name, QString::fromUtf8(c.dept_name).trimmed().toStdString());
        EXPECT_TRUE(d->is_active);
        ASSERT_FALSE(created.empty());
        EXPECT_EQ(created.back(), d->id);
    }
    EXPECT_EQ(created.size(), 3u);
    // No department change is an authentication event.
    EXPECT_EQ(*site.integer("SELECT COUNT(*) FROM auth_audit_logs"), 0);
}

TEST_F(DeptDialogFixture, CancelWritesNothing) {
    auto dlg = create_dialog();
    dlg->show();
    enter(*dlg, "知財部", "");
    QTest::mouseClick(dlg->findChild<QPushButton*>("dept_cancel"), Qt::LeftButton);
    EXPECT_EQ(dlg->result(), QDialog::Rejected);
    EXPECT_EQ(count(), 0);
    EXPECT_TRUE(created.empty());
}

TEST_F(DeptDialogFixture, EditFormKeepsTheCodeAndChecksOnlyAChangedName) {
    site.add_department("legal", "法務部");
    auto id = site.add_department("sales", "営業部");
    Department sales = *by_code("sales");
    int saved = 0;
    ui::DeptEditDialog dlg(nullptr, cfg, sales, [&] { ++saved; });
    dlg.show();
    EXPECT_EQ(dlg.windowTitle().toStdString(), "部署編集");
    EXPECT_TRUE(dlg.findChild<QLineEdit*>("dept_code")->isReadOnly());
    EXPECT_EQ(dlg.findChild<QLabel*>("dept_code_hint"), nullptr);
    auto* active = dlg.findChild<QCheckBox*>("dept_active");
    ASSERT_NE(active, nullptr);
    EXPECT_TRUE(active->isChecked());

    dlg.findChild<QLineEdit*>("dept_name")->setText("法務部");
    save(dlg);
    EXPECT_EQ(dlg.error_text().toStdString(), "同名の部署「法務部」が既に存在します。");
    EXPECT_EQ(saved, 0);

    // Its own unchanged name is no conflict.
    dlg.findChild<QLineEdit*>("dept_name")->setText("営業部");
    active->setChecked(false);
    save(dlg);
    EXPECT_EQ(dlg.error_text().toStdString(), "");
    EXPECT_EQ(saved, 1);
    auto stored = by_code("sales");
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(stored->id, id);
    EXPECT_FALSE(stored->is_active);
    EXPECT_EQ(count(), 2);
}

// A department edited elsewhere since the dialog opened is not overwritten
// with the dialog's old copy: a closed department would be re-opened, a
// rename lost (and with it two departments of one name).
TEST_F(DeptDialogFixture, AnEditRefusesADepartmentChangedElsewhereSinceItOpened) {
    site.add_department("sales", "営業部");
    const Department opened = *by_code("sales");
    int saved = 0;
    ui::DeptEditDialog dlg(nullptr, cfg, opened, [&] { ++saved; });
    dlg.show();
    with_retry(site.cfg(), [&](Connection& c) {
        Department closed = opened;
        closed.is_active = false;
        DepartmentRepo::update(c, closed);
    });
    dlg.findChild<QLineEdit*>("dept_name")->setText("営業一部");
    save(dlg);
    EXPECT_EQ(dlg.error_text().toStdString(), "他の管理者がこの部署を変更しました。一覧を読み込み直してから編集してください。");
    EXPECT_EQ(saved, 0);
    const auto stored = by_code("sales");
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(stored->department_name, "営業部");
    EXPECT_FALSE(stored->is_active);
}

// Without a session the dialog serves only the first-run setup: once an
// administrator exists (the setup finished on another PC), it adds nothing.
TEST_F(DeptDialogFixture, WithoutASessionNothingIsAddedOnceAnAdministratorExists) {
    site.add_user("first", "pw", {Grant("system_admin", std::nullopt, true)});
    auto dlg = create_dialog();
    enter(*dlg, "経理部", "");
    save(*dlg);
    EXPECT_EQ(dlg->error_text().toStdString(), "セットアップは既に完了しています。ログイン画面からログインしてください。");
    EXPECT_TRUE(created.empty());
    EXPECT_EQ(count(), 0);
}

}  // namespace
