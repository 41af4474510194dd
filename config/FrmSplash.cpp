/*
 * Builds a frameless splash window whose whole 556 by 357 area is one picture label, centred on
 * the primary screen; FormSplash holds the one instance.
 */
#include "FrmSplash.h"

#include <QGuiApplication>
#include <QLabel>
#include <QPixmap>
#include <QScreen>

std::unique_ptr<TFormSplash> FormSplash;

TFormSplash::TFormSplash() : QWidget(nullptr, Qt::SplashScreen | Qt::FramelessWindowHint) {
  setObjectName(QStringLiteral("FormSplash"));
  // The picture covers the whole window: nothing needs erasing first.
  setAttribute(Qt::WA_OpaquePaintEvent);
  setFixedSize(556, 357);
  auto* image = new QLabel(this);
  image->setObjectName(QStringLiteral("Image"));
  image->setPixmap(QPixmap(QStringLiteral(":/config/Splash.jpg")));
  image->setGeometry(0, 0, 556, 357);
  // Centred only when a primary screen exists; otherwise the window keeps its default position.
  if (const QScreen* screen = QGuiApplication::primaryScreen()) move(screen->geometry().center() - rect().center());
}
