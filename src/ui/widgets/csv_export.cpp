#include "ui/widgets/csv_export.h"

#include "core/access/auth_service.h"
#include "core/cases/repository.h"
#include "core/foundation/clock.h"
#include "core/foundation/db.h"
#include "core/foundation/log.h"
#include "ui/shell/app.h"
#include "ui/shell/dialogs.h"

#include <QAbstractItemModel>
#include <QFileInfo>
#include <QSaveFile>

#include <nlohmann/json.hpp>

#include <stdexcept>

namespace talvern::ui {

namespace {
const Logger log_csv("ui.csv_export");

constexpr const char* kAuditAction = "CSV_EXPORT";
// Follows an export's entry whose file could not be put in place, so that
// the trail does not count a list nobody received.
constexpr const char* kAuditFailedAction = "CSV_EXPORT_FAILED";

QString utf8(const char* s) { return QString::fromUtf8(s); }
}  // namespace

QString csv_field(const QString& text) {
    QString field = text;
    static const QString formula_starts = QStringLiteral("=+-@\t\r");
    if (!field.isEmpty() && formula_starts.contains(field.front())) field.prepend(QChar('\''));
    if (field.contains(QChar(',')) || field.contains(QChar('"')) || field.contains(QChar('\n')) ||
        field.contains(QChar('\r'))) {
        field.replace(QStringLiteral("\""), QStringLiteral("\"\""));
        field = QChar('"') + field + QChar('"');
    }
    return field;
}

QByteArray csv_document(const QAbstractItemModel& model, const CsvRowFilter& keep, int* rows) {
    QString text;
    const int columns = model.columnCount();
    auto line = [&](auto&& value_of) {
        for (int c = 0; c < columns; ++c) {
            if (c) text += QChar(',');
            text += csv_field(value_of(c));
        }
        text += QStringLiteral("\r\n");
    };
    line([&](int c) { return model.headerData(c, Qt::Horizontal, Qt::DisplayRole).toString(); });
    int written = 0;
    for (int r = 0; r < model.rowCount(); ++r) {
        if (keep && !keep(model, r)) continue;
        line([&](int c) { return model.index(r, c).data().toString(); });
        ++written;
    }
    if (rows) *rows = written;
    return QByteArray("\xEF\xBB\xBF") + text.toUtf8();
}

std::optional<CsvExported> export_shown_cases(QWidget* parent, App& app, const QAbstractItemModel& shown,
                                              const std::string& filter, const std::string& search,
                                              const std::function<void()>& before_writing,
                                              const CsvRowFilter& keep) {
    const QString suggested = utf8("案件一覧_") + QString::fromStdString(clock::today().iso()).remove('-') + ".csv";
    const QString path = dialogs::get_save_file_name(parent, utf8("CSV出力"), suggested, utf8("CSV ファイル (*.csv)"));
    if (path.isEmpty()) return std::nullopt;
    if (QFileInfo::exists(path) &&
        !dialogs::ask_yes_no(parent, utf8("確認"),
                             utf8("「%1」は既にあります。上書きしますか？").arg(QFileInfo(path).fileName())))
        return std::nullopt;

    int rows = 0;
    try {
        dialogs::SavingOverlay overlay(&app, utf8("CSV ファイルを書き出しています。しばらくお待ちください。"));
        overlay.show();
        if (before_writing) before_writing();
        // The file appears under its name only once it is complete; a failure
        // leaves an existing file as it was.
        QSaveFile file(path);
        if (!file.open(QIODevice::WriteOnly)) throw std::runtime_error(file.errorString().toStdString());
        const QByteArray bytes = csv_document(shown, keep, &rows);
        if (file.write(bytes) != bytes.size()) throw std::runtime_error(file.errorString().toStdString());
        const nlohmann::json detail = {{"rows", rows},
                                       {"filter", filter},
                                       {"search", search},
                                       {"file", QFileInfo(path).fileName().toStdString()}};
        // The audit entry is stored before the file appears: no list leaves
        // without its trace, even where the commit fails after the file was
        // put in place. Should putting it in place then fail (a file held
        // open by a spreadsheet program), a second entry says so and the user
        // reads the failure (an existing file is left as it was).
        std::int64_t entry = 0;
        with_retry(app.cfg(), [&](Connection& c) {
            entry = AuditRepo::log(c, std::nullopt, kAuditAction, get_current_user(), detail.dump());
        });
        if (!file.commit()) {
            const std::string error = file.errorString().toStdString();
            try {
                const nlohmann::json failed = {{"entry", entry}, {"file", detail["file"]}, {"error", error}};
                with_retry(app.cfg(), [&](Connection& c) {
                    AuditRepo::log(c, std::nullopt, kAuditFailedAction, get_current_user(), failed.dump());
                });
            } catch (const std::exception& e) {
                log_csv.warning("CSV出力の失敗を監査ログに記録できませんでした (entry=%lld): %s",
                                static_cast<long long>(entry), e.what());
            }
            throw std::runtime_error(error);
        }
        overlay.hide();
    } catch (const std::exception& e) {
        log_csv.exception(e, "CSV出力に失敗しました: %s", path.toStdString().c_str());
        dialogs::show_error(parent, utf8("CSV出力に失敗しました。\n") + QString::fromUtf8(e.what()));
        return std::nullopt;
    }
    log_csv.info("[CSV_EXPORT] rows=%d file=%s", rows, path.toStdString().c_str());
    dialogs::show_info(parent, utf8("完了"), utf8("CSV ファイルを出力しました（%1 件）。\n%2").arg(rows).arg(path));
    return CsvExported{path, rows};
}

}  // namespace talvern::ui
