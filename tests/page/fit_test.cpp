// What the page shows fits: a whole reference, a logos list that opens tall enough to
// choose from, and labels that keep the page's right margin in every language.

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QStyle>
#include <QTemporaryDir>
#include <fstream>
#include <memory>

#include "SimulatedDesk.h"
#include "page/CSetting.h"

namespace kq::test {
namespace {

constexpr int kReferenceId = 1060, kLogosId = 1078;

class PageFit : public ::testing::Test, protected SimulatedDesk {
  protected:
    void SetUp() override {
        ASSERT_TRUE(folder.isValid());
        settings.AppFolder = folder.path().toStdString();
        settings.ManufacturerMode = 1;
    }
    CSetting& Created() {
        page = std::make_unique<CSetting>(context, nullptr);
        page->InitSettingsPage();
        return *page;
    }

    QTemporaryDir folder;
    std::unique_ptr<CSetting> page;
};

TEST_F(PageFit, ReferenceShowsAWholeReference) {
    auto* edit = qobject_cast<QLineEdit*>(Created().Control(kReferenceId));
    ASSERT_NE(edit, nullptr);
    // The text's room: the edit less its frame, QLineEdit's 2-pixel inner margins and
    // any text margins.
    const int frame = edit->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, edit);
    const QMargins margins = edit->textMargins();
    const int room = edit->width() - 2 * frame - 4 - margins.left() - margins.right();
    EXPECT_LE(edit->fontMetrics().horizontalAdvance("KQ350SD-0001"), room);
}

TEST_F(PageFit, LogosListOpensAboutEightNamesTall) {
    std::filesystem::create_directories(settings.AppFolder / "logos");
    for (const char* name : {"a", "b", "c", "d", "e", "f", "g", "h", "i", "j"}) {
        std::ofstream(settings.AppFolder / "logos" / (std::string(name) + ".dg1")) << name;
    }
    CSetting& p = Created();
    auto* logos = qobject_cast<QComboBox*>(p.Control(kLogosId));
    ASSERT_NE(logos, nullptr);
    ASSERT_EQ(logos->count(), 10);
    p.show();
    logos->showPopup();
    QAbstractItemView* list = logos->view();
    const int row = list->sizeHintForRow(0);
    ASSERT_GT(row, 0);
    EXPECT_GE(list->viewport()->height() / row, 8)
        << "rows of " << row << " px in " << list->viewport()->height();
    logos->hidePopup();
}

TEST_F(PageFit, LabelsKeepTheRightMarginInEveryLanguage) {
    for (int language = 0; language < 6; ++language) {
        settings.LanguageIndex = language;
        CSetting& p = Created();
        // The etched lines end at 342 of the page's 350 dialog units: no text further.
        const int limit = p.PageSize().width() * 342 / 350 + 1;
        for (const QLabel* label : p.findChildren<QLabel*>()) {
            if (label->text().isEmpty() || (label->alignment() & Qt::AlignRight)) {
                continue;
            }
            const int width = label->fontMetrics().horizontalAdvance(label->text());
            EXPECT_LE(width, label->width())
                << "language " << language << ": \"" << label->text().toStdString() << "\" clipped";
            EXPECT_LE(label->x() + width, limit)
                << "language " << language << ": \"" << label->text().toStdString()
                << "\" reaches the page's edge";
        }
    }
}

}  // namespace
}  // namespace kq::test
