#pragma once
// Opening the operator's browser on the server's own address.
#include <functional>
#include <string>

namespace qv::os {

// The message for a failed shell open. Results follow the shell's convention:
// above 32 is success (empty message), 32 or less a failure.
std::string MensagemErroAbrirURL(int resultado);

// Whether a graphical display is there to show a browser (DISPLAY or WAYLAND_DISPLAY set).
bool HasDisplay();

struct OpenUrlHooks {
  std::string opener = "xdg-open";
  // Without a display the address is printed for the operator instead.
  std::function<void(const std::string& url)> printUrl;
  // A failure message of MensagemErroAbrirURL; may be called from another
  // thread, after AbrirURL has returned, when the opener ends with an error.
  std::function<void(const std::string& message)> showError;
};

// Starts the opener with the URL and returns at once: the opener may run the
// browser itself and wait for it, and start-up must not wait with it.
// Defaults: the URL goes to standard output, failures to standard error.
void AbrirURL(const std::string& url, OpenUrlHooks hooks = {});

}  // namespace qv::os
