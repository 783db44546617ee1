// The enrolled and the tested print side by side after a Verify, with the
// pairs of minutiae the matcher paired joined by lines and listed.
#pragma once

#include <QWidget>

#include <optional>
#include <vector>

#include "match/matcher_choice.h"
#include "shell/print_snapshot.h"

class QCheckBox;
class QLabel;
class QTreeWidget;

namespace ridgewise::shell {

// One pair of minutiae the matcher paired, as the comparison shows it.
struct ShownPair {
    int enrolled;  // index into the matcher's template of each print
    int tested;
    QString role;
    QPointF enrolled_point;  // picture pixels, rows from the top
    QPointF tested_point;
    QString enrolled_text;
    QString tested_text;
};

// What one comparison showed: both prints, the pairs and how to read the score.
struct Comparison {
    PrintSnapshot enrolled;
    PrintSnapshot tested;
    MatcherKind matcher = MatcherKind::neighbour;
    double score = 0;
    bool verified = false;
    std::optional<double> false_match_rate;  // for a calibrated score
    std::vector<ShownPair> pairs;
};

// The comparison of the two prints by `matcher`; the pairs are the ones the
// matcher reports through the core. An elastic score verifies from
// `elastic_threshold` on, as Verify decides.
Comparison compare_prints(const PrintSnapshot& enrolled, const PrintSnapshot& tested, MatcherKind matcher,
                          double elastic_threshold);

// The two prints side by side, each fitted to half the widget.
class CCompareView : public QWidget {
    Q_OBJECT
  public:
    explicit CCompareView(QWidget* parent = nullptr);

    void set_comparison(const Comparison* comparison);
    void set_binarized(bool binarized);
    bool binarized() const { return binarized_; }
    // The pair drawn highlighted; -1 for none.
    void set_selected_pair(int pair);
    int selected_pair() const { return selected_; }

    // Where each print is drawn, in widget pixels.
    QRectF enrolled_rect() const;
    QRectF tested_rect() const;

    QSize sizeHint() const override { return {640, 360}; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QRectF pane_rect(int pane, const PrintSnapshot& print) const;
    void draw_print(class QPainter& painter, const PrintSnapshot& print, const QRectF& target,
                    const std::vector<bool>& paired) const;
    // The detector minutiae each side's pairs use.
    std::vector<bool> paired_minutiae(bool enrolled_side) const;

    const Comparison* comparison_ = nullptr;
    bool binarized_ = true;
    int selected_ = -1;
};

// The compare view with its summary line, its image switch and the pair list.
class CComparePanel : public QWidget {
    Q_OBJECT
  public:
    explicit CComparePanel(QWidget* parent = nullptr);

    // Shows `comparison`; nothing when it is empty.
    void show_comparison(Comparison comparison);
    const std::optional<Comparison>& comparison() const { return comparison_; }

    CCompareView* view() const { return view_; }
    QTreeWidget* pair_list() const { return pairs_; }
    QLabel* summary() const { return summary_; }

  private:
    std::optional<Comparison> comparison_;
    QLabel* summary_;
    QCheckBox* binarized_;
    CCompareView* view_;
    QTreeWidget* pairs_;
};

// "VERIFIED, score 9 (neighbour matcher), 11 pairs", with the false match
// rate when known.
QString comparison_summary(const Comparison& comparison);

}  // namespace ridgewise::shell
