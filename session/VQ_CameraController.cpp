#include "session/VQ_CameraController.h"

#include "session/VQ_SceneManager.h"

void VQ_CameraController::start() {
    if (VQ_SceneManager::instance) t_Ball = VQ_SceneManager::instance->t_Ball;
}

void VQ_CameraController::update() {
    if (!t_Ball) return;
    const bd::Vec3 own = object().position();
    const float ballY = t_Ball->position().y;
    if (ballY < own.y) object().setPosition(bd::Vec3(own.x, ballY, own.z));
}
