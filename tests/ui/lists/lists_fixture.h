#pragma once
// A main window over a migrated temporary site with the access tables, signed
// in with a session of the given roles, and the case helpers of the
// repository tests. Today is 2026-04-15; the operating-system account is "sato".
#include "core/access/auth.h"
#include "core/access/auth_migration.h"
#include "core/access/auth_service.h"
#include "core/cases/repository_fixture.h"
#include "ui/lists/card_home.h"
#include "ui/lists/inline_list.h"
#include "ui/shell/app.h"
#include "ui/shell/dialogs.h"
#include "ui/shell/render.h"
#include "ui/widgets/themed_widgets.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QTest>
#include <QTreeView>
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace talvern::testing {

struct ListsFixture : RepoFixture {
    std::unique_ptr<ui::App> app;

    void SetUp() override {
        RepoFixture::SetUp();
        run_auth_migration(cfg());
        ui::dialogs::reset();
        auth_testing::set_os_account_lookup([] { return std::string("sato"); });
    }
    void TearDown() override {
        app.reset();
        ui::dialogs::reset();
        auth_testing::set_os_account_lookup({});
        RepoFixture::TearDown();
    }

    // Signs in with the roles (the first is the primary one) and shows its home.
    void sign_in(std::vector<std::string> roles, std::vector<std::int64_t> depts = {}, std::int64_t user_id = 7) {
        app = std::make_unique<ui::App>(std::make_shared<const AppConfig>(cfg()), false);
        app->resize(1100, 700);
        app->show();
        app->after_login(make_session(user_id, std::move(roles), std::move(depts)));
        QApplication::processEvents();
    }

    // With TALVERN_DOC_SHOTS set, the window as it is now goes to that folder
    // as <name>.png (the README's pictures).
    void picture(const char* name) {
        const char* dir = std::getenv("TALVERN_DOC_SHOTS");
        if (!dir || !*dir) return;
        ui::render_to_png(*app, QString::fromUtf8(dir) + "/" + name + ".png");
    }

    std::string current_key() const {
        return app->current_screen() ? app->current_screen()->objectName().toStdString() : "";
    }
    template <class T>
    T* screen(const std::string& key) const {
        return dynamic_cast<T*>(app->screen(key));
    }

    // What a list shows: the cell texts of every row.
    static std::vector<std::string> column_texts(const QAbstractItemModel& m, int column) {
        std::vector<std::string> out;
        for (int r = 0; r < m.rowCount(); ++r) out.push_back(m.index(r, column).data().toString().toStdString());
        return out;
    }
    static std::vector<std::string> shown_ids(const ui::InlineRequestList& list) {
        return column_texts(*list.proxy(), list.model()->column_index(ui::CaseColumn::RequestId));
    }
    static std::vector<std::string> card_counts(const ui::CardHomeFrame& home, const std::vector<std::string>& keys) {
        std::vector<std::string> out;
        for (const auto& k : keys) out.push_back(home.card(k) ? home.card(k)->count().toStdString() : "<no card>");
        return out;
    }

    // Double-clicks the row of a request ID in a view.
    static void double_click_row(QTreeView* view, const std::string& request_id) {
        QAbstractItemModel* m = view->model();
        for (int r = 0; r < m->rowCount(); ++r) {
            QModelIndex index = m->index(r, 3);
            if (m->index(r, 0).data(Qt::UserRole + 2).toString().toStdString() != request_id) continue;
            view->scrollTo(index);
            QRect rect = view->visualRect(index);
            QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, rect.center());
            QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, rect.center());
            return;
        }
        ADD_FAILURE() << "no row " << request_id;
    }
};

}  // namespace talvern::testing
