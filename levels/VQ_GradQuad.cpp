/*
 * Builds a colour list as long as the mesh's vertex list, fills the first four entries and hands
 * it to the mesh.
 */
#include "levels/VQ_GradQuad.h"

#include "platform/core/Log.h"
#include "platform/render/Mesh.h"
#include "platform/render/MeshRenderer.h"
#include "platform/scene/SceneObject.h"

void VQ_GradQuad::start() {
    bd::MeshRenderer* renderer = object().get<bd::MeshRenderer>();
    bd::Mesh* mesh = renderer ? &renderer->mesh() : nullptr;
    if (!mesh) {
        bd::Log::warning("Gradient quad has no mesh");
        return;
    }
    std::vector<bd::Color> colors(mesh->vertexCount(), bd::Color(0.f, 0.f, 0.f, 0.f));
    if (colors.size() < 4) {
        bd::Log::warning("Gradient quad mesh has fewer than 4 vertices");
    }
    // Each index has its own guard, so a three-vertex mesh still gets colours 0 to 2; vertices
    // past 3 stay transparent black.
    if (colors.size() > 0) colors[0] = startColor;
    if (colors.size() > 2) colors[2] = startColor;
    if (colors.size() > 1) colors[1] = endColor;
    if (colors.size() > 3) colors[3] = endColor;
    mesh->setColors(std::move(colors));
}
