// The main window's content grows with the window. It is laid out at the size it was designed at
// (its controls at fixed places, as a person learns them); a larger window gives all that it has
// beyond that size, in width and in height, to one control, the record grid. What lies below the
// grid moves down with the window's bottom edge, keeping its places among itself; what lies
// above it stays. Smaller than designed, nothing moves and the content scrolls.
#pragma once

#include <QObject>
#include <QPointer>
#include <QRect>
#include <QSize>
#include <QWidget>
#include <functional>
#include <vector>

namespace q7::app {

class WindowGrowth : public QObject {
 public:
  // Takes the direct children of `content` where they stand now, as designed for `content` of
  // the size `designed`, and follows every resize of `content` from then on.
  WindowGrowth(QWidget* content, QWidget* grower, const QSize& designed);

  // Told what the grower has beyond its designed size, at every resize.
  void OnGrown(std::function<void(const QSize& extra)> grown) { m_grown = std::move(grown); }

  // Where a child of the content stands at `size`; its designed place for one the growth does
  // not know.
  QRect PlaceAt(const QWidget* child, const QSize& size) const;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  struct Placed {
    QPointer<QWidget> widget;
    QRect designed;
  };
  void Apply(const QSize& size);

  QWidget* m_content;
  QPointer<QWidget> m_grower;
  QSize m_designed;
  QRect m_growerDesigned;
  std::vector<Placed> m_children;
  std::function<void(const QSize&)> m_grown;
};

}  // namespace q7::app
