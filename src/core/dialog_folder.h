// Where the log and paste dialogs open: in the folder of the file last chosen
// in either during this run; before that, in the program's own folder if the
// operator may write there (a copy built in their home), else in their home
// folder (an installed program lives in /usr/bin).
#pragma once

#include <QString>

class DialogFolder {
public:
    // At start-up, with the folder that holds the program.
    void Start(const QString& programFolder);
    const QString& Current() const { return current_; }
    // The operator chose `file` in one of the dialogs.
    void Chose(const QString& file);

private:
    QString current_;
};
