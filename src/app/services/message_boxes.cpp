// How each kind of refusal is shown: the one table of captions and icons.
#include "services/services.h"
#include "text/texts.h"
#include "texts/app_texts.h"

namespace q7::app {

namespace {

struct BoxOf {
  std::string_view caption;
  BoxIcon icon;
};

BoxOf BoxFor(core::RefusalKind kind) {
  using K = core::RefusalKind;
  switch (kind) {
    case K::kSaveRefused:
      return {core::kCaptionSaveRefused, BoxIcon::kWarning};
    case K::kCodeTaken:
      return {core::kCaptionCodeTaken, BoxIcon::kWarning};
    case K::kConfigRefused:
      return {core::kCaptionConfigRefused, BoxIcon::kWarning};
    case K::kRetryInput:
      return {core::kCaptionRetry, BoxIcon::kInformation};
    case K::kProgrammingRefused:
      return {core::kCaptionProgrammingRefused, BoxIcon::kInformation};
    case K::kEditUnavailable:
      return {kCaptionEditUnavailable, BoxIcon::kInformation};
    case K::kDatabase:
      return {core::kCaptionAttention, BoxIcon::kNone};
    case K::kDamaged:
      return {core::kCaptionAttention, BoxIcon::kWarning};
    case K::kBackup:
      return {kCaptionBackup, BoxIcon::kWarning};
    case K::kRestore:
      return {kCaptionRestore, BoxIcon::kWarning};
    case K::kRestoreNotNow:
      return {kCaptionRestore, BoxIcon::kInformation};
  }
  return {core::kCaptionAttention, BoxIcon::kNone};
}

}  // namespace

void MessageBoxes::Refuse(const core::Refusal& refusal) {
  const BoxOf box = BoxFor(refusal.kind);
  BoxCall call;
  call.text = QString::fromStdString(refusal.Message());
  call.caption = Utf8(box.caption);
  call.icon = box.icon;
  call.details = QString::fromStdString(refusal.details);
  Show(call);
}

}  // namespace q7::app
