#include "support/test_support.h"
#include "ui/shell/render.h"

#include <QImage>
#include <QLabel>
#include <gtest/gtest.h>

#include <set>

namespace {

TEST(RenderToPng, PaintsTheWidgetAtItsSize) {
    talvern::testing::TempDir dir;
    QLabel label(QString::fromUtf8("法務依頼受付"));
    label.setStyleSheet("background: white; color: black; font-size: 24px;");
    label.resize(300, 80);
    QString path = QString::fromStdString((dir / "sub" / "label.png").string());
    ASSERT_TRUE(talvern::ui::render_to_png(label, path));
    QImage img(path);
    ASSERT_FALSE(img.isNull());
    EXPECT_EQ(img.size(), QSize(300, 80));
    std::set<QRgb> colours;
    for (int y = 0; y < img.height(); y += 2)
        for (int x = 0; x < img.width(); x += 2) colours.insert(img.pixel(x, y));
    EXPECT_GT(colours.size(), 2u) << "the text was painted";
}

TEST(RenderToPng, UnwritablePathFails) {
    talvern::testing::TempDir dir;
    talvern::testing::write_file(dir / "file", "x");
    QLabel label("x");
    label.resize(10, 10);
    EXPECT_FALSE(talvern::ui::render_to_png(label, QString::fromStdString((dir / "file" / "x.png").string())));
}

}  // namespace
