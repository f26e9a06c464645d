// Prints what a dialog of another program says: the top-level window with a given title and the
// text of each of its controls, one line each, in UTF-8. WM_GETTEXT is sent, since GetWindowText
// does not read the controls of another process. Run under Wine by test_wine_program.py.
//
//   window_texts.exe TITLE
//     window: <title>
//     <control class>: <text, line breaks as \n>
//
// Exits with 1 when no top-level window has that title.

#include <windows.h>

#include <cstdio>
#include <string>

namespace {

std::string utf8(const std::wstring& wide) {
  const int size = ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()),
                                         nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(size > 0 ? size : 0), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), out.data(), size,
                        nullptr, nullptr);
  return out;
}

std::wstring text_of(HWND hwnd) {
  DWORD_PTR length = 0;
  if (!::SendMessageTimeoutW(hwnd, WM_GETTEXTLENGTH, 0, 0, SMTO_ABORTIFHUNG, 5000, &length)) {
    return L"";
  }
  std::wstring text(length + 1, L'\0');
  DWORD_PTR copied = 0;
  ::SendMessageTimeoutW(hwnd, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()),
                        SMTO_ABORTIFHUNG, 5000, &copied);
  text.resize(copied);
  return text;
}

std::string one_line(const std::wstring& text) {
  std::string out;
  for (const char c : utf8(text)) {
    if (c == '\n') {
      out += "\\n";
    } else if (c != '\r') {
      out += c;
    }
  }
  return out;
}

BOOL CALLBACK print_control(HWND control, LPARAM) {
  wchar_t class_name[256] = {};
  ::GetClassNameW(control, class_name, 256);
  std::printf("%s: %s\n", utf8(class_name).c_str(), one_line(text_of(control)).c_str());
  return TRUE;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: window_texts.exe TITLE\n");
    return 2;
  }
  const HWND window = ::FindWindowW(nullptr, argv[1]);
  if (window == nullptr) return 1;
  std::printf("window: %s\n", one_line(text_of(window)).c_str());
  ::EnumChildWindows(window, print_control, 0);
  return 0;
}
