#include "sellers/TutorialPlayer.h"

namespace qv::sellers {

namespace {

// The player of the web root's film; the page's own copy of the player library, speaking
// Portuguese: its own pt-BR texts, plus the two that its pt-BR file lacks.
constexpr const char* kPlayer =
    "<link rel=\"stylesheet\" href=\"vendor/video.js/video-js.min.css\">"
    "<div class=\"tutorial-video\"><video id=\"videoTutorial\" class=\"video-js\" controls autoplay preload=\"auto\" "
    "muted width=\"500\" height=\"675\"><source src=\"tutorial/mobile/cadastre-se.webm\" type=\"video/webm\"></video>"
    "</div><script src=\"vendor/video.js/video.min.js\"></script>"
    "<script src=\"vendor/video.js/lang/pt-BR.js\"></script>"
    "<script>if (window.videojs) {"
    "videojs.addLanguage('pt-BR', {'Seek to live, currently behind live': 'Ir para o ao vivo (atrasado)',"
    " 'Seek to live, currently playing live': 'Ao vivo'});"
    "videojs(document.getElementById('videoTutorial'), {language: 'pt-BR'});}</script>";

}  // namespace

TfrmTutorial::TfrmTutorial(qv::ui::Session& s) : Form(s, ClassName) {
  SetWidth(504);
  SetHeight(753);
  pnlTopo.AddClass("pnlTopoForm");
  lblTitulo.SetIcon("fas fa-video");
  lblTitulo.SetCaption("Tutorial");
  lblTitulo.SetBold(true);
  lblTitulo.SetFontColor("#FFFFFF");
  btnFechar.AddClass("btn-fechar");
  btnFechar.SetIcon("fas fa-times");
  btnFechar.On(qv::ui::ev::Click, [this](const qv::ui::Event&) { Close(); });
  UniLabel1.SetCaption("Demonstrativo de como se cadastrar no aplicativo Pellio.");
  UniHTMLFrame1.SetHtml(qv::ui::TrustedHtml(kPlayer));
}

}  // namespace qv::sellers
