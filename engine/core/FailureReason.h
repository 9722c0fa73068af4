#pragma once
// Why an imaging operation failed, in words, beside the Status it returned: a Status says what
// kind of failure it was, the reason names the file and gives the decoder's or the system's
// own words. Kept per thread, like an error number, so that the operations keep their shape.

#include <QString>

#include "engine/core/Status.h"

namespace tessarin::imaging {

// Records why the operation failing on this thread fails; returns `status` for a tail call.
Status Fail(Status status, QString reason);

// The reason of the last failure on this thread (then forgotten); when none was recorded, the
// kind of failure that `status` names.
QString TakeFailureReason(Status status);

// The system's words for an errno value ("No space left on device").
QString SystemError(int errorNumber);

}  // namespace tessarin::imaging
