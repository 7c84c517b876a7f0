#include "session/VQ_CameraController.h"

#include "platform/physics/RigidBody.h"
#include "session/VQ_SceneManager.h"

void VQ_CameraController::start() {
    if (VQ_SceneManager::instance) t_Ball = VQ_SceneManager::instance->t_Ball;
}

void VQ_CameraController::update() {
    if (!t_Ball) return;
    const bd::Vec3 own = object().position();
    // Follow the ball where it is drawn (between its last two physics states), so that the two
    // move together at any display rate.
    const bd::RigidBody* body = t_Ball->get<bd::RigidBody>();
    const float ballY = body ? body->presentedWorld()[3].y : t_Ball->position().y;
    if (ballY < own.y) object().setPosition(bd::Vec3(own.x, ballY, own.z));
}
