#pragma once
// Decides for a test whether the desktop has a text editor: PATH holds only a
// private folder, with or without an (inert) editor program in it. The shell
// recorder still takes every request; nothing is started.
#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>

class TextEditorOnPath {
public:
    explicit TextEditorOnPath(bool present) : saved_(qgetenv("PATH")) {
        if (present) {
            QFile editor(dir_.filePath("mousepad"));
            if (editor.open(QIODevice::WriteOnly)) editor.write("#!/bin/sh\nexit 0\n");
            editor.close();
            editor.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        }
        qputenv("PATH", dir_.path().toLocal8Bit());
    }
    ~TextEditorOnPath() { qputenv("PATH", saved_); }
    TextEditorOnPath(const TextEditorOnPath&) = delete;
    TextEditorOnPath& operator=(const TextEditorOnPath&) = delete;

private:
    QByteArray saved_;
    QTemporaryDir dir_;
};
