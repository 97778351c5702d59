#pragma once
#include <QString>
#include <functional>

namespace platform {

// A modal message box with one text and one button. Lines of the text are
// separated by a carriage return; the box shows each as a line break.
void MsgBox(const QString& text);

// Tests record the texts instead of showing dialogs. An empty function
// restores the real dialog.
void SetMsgBoxSink(std::function<void(const QString&)> sink);

// Opens a URL in the default browser and returns at once; tests install a sink.
void ShowURL(const QString& url);
void SetShowURLSink(std::function<void(const QString&)> sink);

}  // namespace platform
