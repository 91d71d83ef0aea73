/*
 * Computes each recorded child's geometry from its rectangle at construction, not from where it
 * stands now, so repeated resizes do not add up and shrinking back restores the design. The
 * constructor records and places the children once; after that the event filter places them again
 * on each resize.
 */
#include "windows/window_growth.h"

#include <QEvent>
#include <algorithm>

namespace q7::app {

WindowGrowth::WindowGrowth(QWidget* content, QWidget* grower, const QSize& designed)
    : QObject(content),
      m_content(content),
      m_grower(grower),
      m_designed(designed),
      m_growerDesigned(grower->geometry()) {
  for (QWidget* child : content->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
    m_children.push_back({child, child->geometry()});
  content->installEventFilter(this);
  // No callback can be set yet, so this first placing goes unreported.
  Apply(content->size());
}

QRect WindowGrowth::PlaceAt(const QWidget* child, const QSize& size) const {
  const auto placed = std::find_if(m_children.begin(), m_children.end(),
                                   [child](const Placed& p) { return p.widget == child; });
  if (placed == m_children.end()) return child->geometry();
  // Designed at 800x600 and now 1000x700, the grower gains 200 by 100 and a child below it moves
  // down 100.
  const int wider = std::max(0, size.width() - m_designed.width());
  const int taller = std::max(0, size.height() - m_designed.height());
  if (child == m_grower) return placed->designed.adjusted(0, 0, wider, taller);
  // Below the grid's bottom edge is the record panel and all that goes with it.
  if (placed->designed.top() >= m_growerDesigned.bottom())
    return placed->designed.translated(0, taller);
  return placed->designed;
}

bool WindowGrowth::eventFilter(QObject* watched, QEvent* event) {
  if (watched == m_content && event->type() == QEvent::Resize) Apply(m_content->size());
  // Not consumed, so the content still handles its own resize.
  return false;
}

void WindowGrowth::Apply(const QSize& size) {
  for (const Placed& placed : m_children)
    if (placed.widget) placed.widget->setGeometry(PlaceAt(placed.widget, size));
  if (m_grown)
    m_grown(QSize(std::max(0, size.width() - m_designed.width()),
                  std::max(0, size.height() - m_designed.height())));
}

}  // namespace q7::app
