#pragma once
// Internal: writeTextForm with room for the text reserved up front.

#include "zqFormText.h"

namespace zq::platform::formdetail {

[[nodiscard]] QString writeTextForm(const FormObject &root, LineBreak lineBreak, qsizetype expectedSize);

} // namespace zq::platform::formdetail
