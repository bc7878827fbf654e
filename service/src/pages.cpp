/*
 * Builds the website's HTML as complete strings, with no file or template read at run time. Each
 * public function makes a body fragment and passes it to one shared frame, which adds the head,
 * the styles and the brand line. The frame inserts title and body exactly as given, so a function
 * that puts a variable value into its body must escape that value first. The download page is the
 * one that has such values.
 */
#include "pages.h"

namespace ka::service {
namespace {

std::string page(const std::string& title, const std::string& body) {
  return R"(<!doctype html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>)" +
         title +
         R"( · Kestrune Audio</title>
<style>
  body { font-family: system-ui, sans-serif; background: #0a111a; color: #dce6ef; margin: 0; }
  main { max-width: 28rem; margin: 4rem auto; padding: 0 1.5rem; }
  h1 { font-size: 1.5rem; }
  a { color: #6fe0cd; }
  label { display: block; margin: 1rem 0 0.25rem; }
  input { width: 100%; padding: 0.5rem; border-radius: 0.4rem; border: 1px solid #2a3a4a;
          background: #101b27; color: inherit; box-sizing: border-box; }
  button { margin-top: 1rem; padding: 0.5rem 1rem; border-radius: 0.4rem; border: 0;
           background: #45c9b4; color: #04121a; font-weight: 600; }
</style>
</head>
<body><main>
<p><strong>KESTRUNE</strong> AUDIO</p>
)" + body +
         R"(
</main></body>
</html>
)";
}

// Text that is fixed here or came from the service's own settings: escaped all the same.
std::string escape(const std::string& text) {
  // Going byte by byte is enough for UTF-8: each byte of a multi-byte character is 0x80 or above,
  // so none of them meets a case and they pass through unchanged. Single quotes are not replaced,
  // so an attribute that takes the result must stand in double quotes, as the href in
  // download_page does.
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

}  // namespace

std::string account_page(bool forgot) {
  if (!forgot)
    return page("Your account", R"(<h1>Your account</h1>
<p>Sign in with the Kestrune Audio Download Manager to see your plug-ins.</p>
<p><a href="/account?forgot=1">Forgot your password?</a></p>)");
  return page("Reset your password", R"(<h1>Reset your password</h1>
<p>Enter the email address of your Kestrune Audio account. We will send you a link to choose a new password.</p>
<form method="post" action="/account/reset">
  <label for="email">Email</label>
  <input id="email" name="email" type="email" autocomplete="email" required>
  <button type="submit">Send reset link</button>
</form>)");
}

std::string reset_sent_page() {
  // Says the same whether or not the address has an account.
  return page("Check your email", R"(<h1>Check your email</h1>
<p>If an account exists for that address, we have sent it a link to reset the password.</p>
<p><a href="/account">Back to your account</a></p>)");
}

std::string download_page(const std::optional<std::string>& version, const std::optional<std::string>& link) {
  std::string body = "<h1>Kestrune Audio Download Manager</h1>\n";
  // The link needs both values; with either one missing the page falls back to the text below. The
  // /download route sets both or neither.
  if (version && link)
    body += "<p>Version " + escape(*version) + " for macOS (Apple silicon).</p>\n<p><a href=\"" +
            escape(*link) + "\">Download the disk image</a></p>";
  else
    body += "<p>You have the newest version of the manager.</p>";
  return page("Download", body);
}

}  // namespace ka::service
