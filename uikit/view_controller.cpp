// UIViewController: owns one view, loaded the first time it is asked for.
#include "uikit/internal.h"
#include "uikit/standin.h"

using objcpp::adopt;
using objcpp::as;
using objcpp::toId;

namespace uikit {

namespace {

StrongSlot gView{"_view"};

id initController(id self, SEL cmd) {
  return objcpp::sendSuper<id>(self, UIViewController::objcClass(), cmd);
}

// -view: loads the view on first use: loadView makes it, then viewDidLoad
// reports it, as the platform does. A loadView that makes no view leaves the
// controller without one, and viewDidLoad is not sent.
id view(id self, SEL) {
  if (gView.get(self) == nullptr) {
    objcpp::send(self, sel::loadView);
    if (gView.get(self) == nullptr) return nullptr;
    objcpp::send(self, sel::viewDidLoad);
  }
  return gView.get(self);
}

objcpp::Bool isViewLoaded(id self, SEL) { return objcpp::Bool{gView.get(self) != nullptr}; }

// -loadView: a plain view the size of the screen.
void loadView(id self, SEL) {
  CGRect const frame = UIScreen::mainScreen()->bounds();
  auto const made = adopt(View::alloc()->initWithFrame(frame));
  as<ViewController>(self)->setView(made.get());
}

void viewDidLoad(id, SEL) {}

void setView(id self, SEL, id view) { gView.set(self, view); }

void destructController(id self, SEL) { gView.clear(self); }

}  // namespace

void RegisterViewControllerClass() {
  Class const cls = objcpp::ClassBuilder::forView<UIViewController>(NSObject::objcClass())
                        .ivar<UIView*>(gView.name())
                        .method(sel::init, &initController)
                        .method(sel::view, &view)
                        .method(sel::isViewLoaded, &isViewLoaded)
                        .method(sel::loadView, &loadView)
                        .method(sel::viewDidLoad, &viewDidLoad)
                        .method(sel::setView, &setView)
                        .method(sel::cxx_destruct, &destructController)
                        .registerClass();
  gView.bind(cls);
}

}  // namespace uikit
