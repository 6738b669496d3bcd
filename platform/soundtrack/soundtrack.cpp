/*
 * Makes soundtrack players: a silent one that only logs its calls, and one that plays a local file
 * through Qt Multimedia's player and an audio output. makeSoundtrackPlayer uses a factory set by
 * tests first, then the Qt player when the system lists an audio output, else the silent one.
 */
#include "platform/soundtrack/soundtrack.h"

#include <QAudioDevice>
#include <QAudioOutput>
#include <QMediaDevices>
#include <QMediaPlayer>
#include <QUrl>

bool SilentSoundtrackPlayer::Open(const QString& file) {
    calls << QStringLiteral("open ") + file;
    return true;
}

void SilentSoundtrackPlayer::PlayFromStart() {
    calls << QStringLiteral("play");
    // Rewinds the reported position, as a restart of a real player would.
    position = 0;
}

void SilentSoundtrackPlayer::Close() {
    calls << QStringLiteral("close");
}

namespace {

class QtSoundtrackPlayer : public SoundtrackPlayer {
public:
    // output_ is declared before player_, so it is built first and destroyed after the player that
    // points at it.
    QtSoundtrackPlayer() { player_.setAudioOutput(&output_); }

    bool Open(const QString& file) override {
        player_.setSource(QUrl::fromLocalFile(file));
        return player_.error() == QMediaPlayer::NoError;
    }
    void PlayFromStart() override {
        player_.setPosition(0);
        player_.play();
    }
    qint64 Position() override {
        // At the end the player stops; report the end so the caller restarts it.
        if (player_.mediaStatus() == QMediaPlayer::EndOfMedia) return Length();
        return player_.position();
    }
    qint64 Length() override { return player_.duration(); }
    void Close() override {
        player_.stop();
        player_.setSource(QUrl());
    }

private:
    QAudioOutput output_;
    QMediaPlayer player_;
};

std::function<std::unique_ptr<SoundtrackPlayer>()>& factorySlot() {
    static std::function<std::unique_ptr<SoundtrackPlayer>()> factory;
    return factory;
}

} // namespace

std::unique_ptr<SoundtrackPlayer> makeSoundtrackPlayer() {
    if (factorySlot()) return factorySlot()();
    // With no audio output, the silent player lets callers run unchanged without sound.
    if (QMediaDevices::audioOutputs().isEmpty()) return std::make_unique<SilentSoundtrackPlayer>();
    return std::make_unique<QtSoundtrackPlayer>();
}

void setSoundtrackPlayerFactory(std::function<std::unique_ptr<SoundtrackPlayer>()> factory) {
    factorySlot() = std::move(factory);
}
