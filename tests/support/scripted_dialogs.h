// Dialogs that answer from queues the test fills, and record what was asked.
// An empty queue answers "cancel" (or Closed for message boxes).
#pragma once

#include "platform/dialogs.h"

#include <QStringList>
#include <deque>
#include <vector>

// Every call first records its arguments and then takes the front answer of the queue for its
// kind, so answers come out in the order they were queued, and a call that finds no answer still
// leaves its record. The save, open and multi-open dialogs draw on separate queues but share one
// record, which therefore keeps their order relative to each other. The file, folder and font
// dialogs go through Pop; the message and input boxes handle their queues themselves.
class ScriptedDialogs final : public Dialogs {
public:
    struct Message {
        QString text;
        MsgType type;
        MsgButtons buttons;
        QString help;
    };
    struct Input {
        QString caption;
        QString prompt;
        // The caller's value on entry, copied before an answer can overwrite it.
        QString initial;
        QStringList history;
    };

    MsgResult MessageDlg(const QString& text, MsgType type, MsgButtons buttons, const QString& help = {}) override
    {
        messages.push_back({text, type, buttons, help});
        // With nothing queued, a box offering just Ok answers Ok, so plain notices need no
        // scripted answer; other button sets get Closed.
        if (messageAnswers.empty())
            return buttons == MsgButtons::Ok ? MsgResult::Ok : MsgResult::Closed;
        const MsgResult r = messageAnswers.front();
        messageAnswers.pop_front();
        return r;
    }
    bool InputQuery(const QString& caption, const QString& prompt, QString& value,
                    const QStringList& history = {}) override
    {
        inputs.push_back({caption, prompt, value, history});
        if (inputAnswers.empty())
            return false;
        const auto answer = inputAnswers.front();
        inputAnswers.pop_front();
        // A queued nullopt uses up its turn and leaves `value` untouched: with {nullopt, "a"} the
        // first call returns false, the second writes "a".
        if (!answer)
            return false;
        value = *answer;
        return true;
    }
    std::optional<QString> SaveFileName(const FileDialogOptions& options) override
    {
        fileOptions.push_back(options);
        return Pop(saveAnswers);
    }
    std::optional<QString> OpenFileName(const FileDialogOptions& options) override
    {
        fileOptions.push_back(options);
        return Pop(openAnswers);
    }
    QStringList OpenFileNames(const FileDialogOptions& options) override
    {
        fileOptions.push_back(options);
        // Cancel becomes an empty list, the same as a queued empty selection.
        return Pop(openManyAnswers).value_or(QStringList());
    }
    std::optional<QString> ChooseFolder(const QString& /*caption*/, const QString& startFolder) override
    {
        foldersOffered.push_back(startFolder);
        return Pop(folderAnswers);
    }
    std::optional<QFont> ChooseFont(const QFont& initial) override
    {
        fontsOffered.push_back(initial);
        return Pop(fontAnswers);
    }

    std::deque<MsgResult> messageAnswers;
    std::deque<std::optional<QString>> inputAnswers; // nullopt = Cancel
    std::deque<std::optional<QString>> saveAnswers;
    std::deque<std::optional<QString>> openAnswers;
    std::deque<std::optional<QFont>> fontAnswers;
    std::deque<std::optional<QStringList>> openManyAnswers;
    std::deque<std::optional<QString>> folderAnswers;
    std::vector<QString> foldersOffered;

    std::vector<Message> messages;
    std::vector<Input> inputs;
    std::vector<FileDialogOptions> fileOptions;
    std::vector<QFont> fontsOffered;

private:
    // Gives nullopt both for an empty queue and for a queued cancel, so callers cannot tell them
    // apart.
    template <typename T>
    static std::optional<T> Pop(std::deque<std::optional<T>>& queue)
    {
        std::optional<T> answer;
        if (!queue.empty()) {
            answer.swap(queue.front());
            queue.pop_front();
        }
        return answer;
    }
};
