// The developer tuning panel: six text input fields that show and overwrite tuning constants of
// the ball, the level builder and the gameplay controller while the game runs. Before the first
// frame each field is filled with its constant; each handler reads its field at once into the
// constant (text that is no number sets it to 0). Numbers are read and written in the device's
// number format, permissively (see PermissiveNumber.h). Nothing is stored.
#pragma once

#include "devtools/NumberFormat.h"
#include "platform/scene/Behaviour.h"

namespace bd {
class InputField;
class Scene;
class SceneObject;
}  // namespace bd

class VQ_Ball;
class VQ_LevelGenerator;

class VQ_TestParams : public bd::Behaviour {
  public:
    VQ_Ball* _Ball = nullptr;                   // scene: owner of f_Speed and f_GravScale
    VQ_LevelGenerator* _LevelGen = nullptr;     // scene: kept for the panel; the level values go
                                                // through VQ_LevelGenerator::instance
    bd::InputField* inp_BarMovement = nullptr;  // f_BarMovementSpeed of the level builder
    bd::InputField* inp_BarInterp = nullptr;    // f_BarInterpolationSpeed of the level builder
    bd::InputField* inp_BallSpeed = nullptr;    // f_Speed of the ball
    bd::InputField* inp_BallGrav = nullptr;     // f_GravScale of the ball
    bd::InputField* inp_Dead = nullptr;         // f_SwipeDeadMagnitude of the gameplay controller
    bd::InputField* inp_MaxSwipeMag = nullptr;  // f_MaxSwipeDeltaMag of the gameplay controller

    // The format the fields are read and written in: the device's, taken for the panel alone.
    NumberFormat numberFormat = NumberFormat::fromDevice();

    // Handlers of the panel's controls: each parses its field's text into its constant.
    void BallSpeed();
    void BallGravity();
    void Swipe();
    void BarInterp();
    void BarMovement();
    void SwipeMag();

    // The six fields of a built panel, also stored in the inp_ fields above.
    struct Panel {
        bd::SceneObject* root = nullptr;
        bd::InputField* barMovement = nullptr;
        bd::InputField* barInterp = nullptr;
        bd::InputField* ballSpeed = nullptr;
        bd::InputField* ballGrav = nullptr;
        bd::InputField* dead = nullptr;
        bd::InputField* maxSwipeMag = nullptr;
    };
    // Builds the panel under a UI parent (an object under a Canvas): a column of six rows, each a
    // label naming the constant and an input field whose end of edit runs its handler. Stores
    // the fields in the inp_ fields; built after the first frame, the fields are filled at once.
    Panel BuildPanel(bd::Scene& scene, bd::SceneObject& parent);

    // Fills the fields with the constants.
    void start() override;

  private:
    void FillFields();

    bool b_Filled = false;
};
