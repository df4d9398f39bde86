#pragma once

#include <QString>

// Makes a text fit to be one file name inside a folder the operator chose. Much of what ends
// up in a proposed name is read from an export (camera names, alarm file names) and may hold
// anything; the snapshot, alarm-picture and export names all go through this one rule.
class FileNameCleaner
{
public:
    // The nine characters file systems refuse (\ / : * ? " < > |) and control characters
    // become "_"; trailing blanks and dots go; a name that would be hidden (a leading ".")
    // gets "_" in front. Nothing left: when_empty, which the caller vouches for.
    static QString clean(const QString& name, const QString& when_empty = QStringLiteral("fichier"));
};
