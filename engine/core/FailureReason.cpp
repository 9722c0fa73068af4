/*
 * Hands a failure's wording from the code that fails to the code that reports it through one
 * string per thread, which a later failure overwrites and a read empties.
 */
#include "engine/core/FailureReason.h"

#include <cstring>
#include <utility>

namespace tessarin::imaging {

namespace {
thread_local QString t_reason;
}  // namespace

Status Fail(Status status, QString reason) {
  t_reason = std::move(reason);
  return status;
}

QString TakeFailureReason(Status status) {
  // Emptied on every read, even for Ok, so that a reason already reported is not attached to a
  // later failure.
  QString reason = std::exchange(t_reason, QString());
  if (!reason.isEmpty()) return reason;
  switch (status) {
    case Ok:
      return {};
    case OutOfMemory:
      return QStringLiteral("out of memory");
    case UnknownImageFormat:
      return QStringLiteral("not a picture format that can be decoded");
    case InvalidParameter:
      return QStringLiteral("an operation was given values it cannot take");
    default:
      return QStringLiteral("imaging status %1").arg(static_cast<int>(status));
  }
}

QString SystemError(int errorNumber) { return QString::fromLocal8Bit(std::strerror(errorNumber)); }

}  // namespace tessarin::imaging
