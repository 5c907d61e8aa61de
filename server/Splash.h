#pragma once
// TSplash: the animated layer that covers the page while a form builds itself.
#include "platform/ui/Controls.h"

namespace qv::server {

class TSplash {
 public:
  // Puts the splash into the frame (a layer fixed over the page that fades out by itself).
  static void Show(qv::ui::HTMLFrame& aFrame);
};

}  // namespace qv::server
