#pragma once
// Music for a window behind a small interface: open one file, play it
// from the start, ask where it stands, close it. The program plays through
// Qt Multimedia; without an audio output, and in tests, a silent player takes
// its place and records what it was asked.
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

class SoundtrackPlayer {
public:
    virtual ~SoundtrackPlayer() = default;
    // Loads the file; false when it cannot be played.
    virtual bool Open(const QString& file) = 0;
    virtual void PlayFromStart() = 0;
    // Milliseconds; Position() equals Length() once the piece has ended.
    virtual qint64 Position() = 0;
    virtual qint64 Length() = 0;
    virtual void Close() = 0;
};

// Plays nothing. Records every call ("open <file>", "play", "close") and
// answers the position and length it is given.
class SilentSoundtrackPlayer : public SoundtrackPlayer {
public:
    bool Open(const QString& file) override;
    void PlayFromStart() override;
    qint64 Position() override { return position; }
    qint64 Length() override { return length; }
    void Close() override;

    QStringList calls;
    qint64 position = 0;
    qint64 length = 0;
};

// A player for this machine: Qt Multimedia when an audio output exists, else
// the silent one.
std::unique_ptr<SoundtrackPlayer> makeSoundtrackPlayer();
// Replaces how players are made (tests); an empty function restores the default.
void setSoundtrackPlayerFactory(std::function<std::unique_ptr<SoundtrackPlayer>()> factory);
