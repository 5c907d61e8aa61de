/*
 * Covers the page with a splash layer placed inside an HTML frame. A style rule that hides the
 * "#loading" element and colours the desktop is added to the application only if no "#loading"
 * rule exists yet. The frame's HTML then adds a fixed full-page layer with a centred animated icon
 * and a script that fades the layer out over 500 ms after an 800 ms delay.
 */
#include "server/Splash.h"

#include "platform/ui/Application.h"
#include "platform/ui/Form.h"

namespace qv::server {

namespace {

constexpr const char* kRegraLoading =
    "#loading { display: none !important;}.x-desktop{background-color:#36A7DE !important;}";

constexpr const char* fCSS =
    "<link rel=\"stylesheet\" href=\"vendor/animate.css/animate.min.css\">"
    "<style>#splash{position:fixed;top:0;left:0;width:100%;height:100%;background:#36A7DE;z-index:9999;}"
    "#splash-center{position:absolute;top:50%;left:50%;width:180px;height:180px;margin-top:-90px;"
    "margin-left:-90px;background:transparent;z-index:10000;}"
    "#splash-center img{width:100%;position:relative;top:5px;}</style>";

constexpr const char* fHTML =
    "<div id=\"splash\"><div id=\"splash-center\" class=\"animate__animated animate__heartBeat\">"
    "<img src=\"img/icone.svg\" alt=\"\"></div></div>";

constexpr const char* fScript =
    "<script>setTimeout(function(){$('#splash').fadeOut(500);},800);</script>";

}  // namespace

void TSplash::Show(qv::ui::HTMLFrame& aFrame) {
  auto& app = aFrame.Owner().GetSession().App();
  if (!app.HasStyleRule("#loading")) app.AddStyleRule(kRegraLoading);
  aFrame.SetHtml(qv::ui::TrustedHtml{std::string(fCSS) + fHTML + fScript});
  // The layer is position:fixed, so it covers the page even though the frame itself is moved
  // off-screen at 1×1.
  aFrame.SetBounds(-100, 0, 1, 1);
}

}  // namespace qv::server
