#include "app/zelk_view_controller.h"

#include "app/page_url.h"
#include "objcpp/class_builder.h"
#include "objcpp/text.h"

using objcpp::adopt;
using objcpp::as;

namespace {

// The field pageUrl: a view of the built-in address, which lives as long as
// the program, so the controller needs nothing released when it goes.
constexpr const char* kPageUrlIvar = "pageUrl";

Ivar pageUrlIvar() {
  static Ivar const ivar = objcpp::requireIvar(ZelkViewController::objcClass(), kPageUrlIvar);
  return ivar;
}

std::u16string_view* pageUrlStorage(id self) {
  return objcpp::ivarStorage<std::u16string_view>(self, pageUrlIvar());
}

// -init: the constructor. The field is set before UIViewController's init
// runs, so that it is in place for anything that init calls.
id construct(id self, SEL cmd) {
  *pageUrlStorage(self) = zelk::BuiltInPageUrl;
  return objcpp::sendSuper<id>(self, ZelkViewController::objcClass(), cmd);
}

// -viewDidLoad: a web view the size of the view, loading the page.
void viewDidLoad(id self, SEL cmd) {
  objcpp::sendSuper(self, ZelkViewController::objcClass(), cmd);
  auto* controller = as<ZelkViewController>(self);
  CGRect const frame = controller->view()->bounds();
  auto const webView = adopt(UIWebView::alloc()->initWithFrame(frame));
  controller->view()->addSubview(webView.get());
  auto const address = objcpp::makeString(controller->pageUrl());
  auto const url = adopt(NSURL::alloc()->initWithString(address.get()));
  auto const request = adopt(NSURLRequest::alloc()->initWithURL(url.get()));
  webView->loadRequest(request.get());
}

}  // namespace

Class ZelkViewController::Register() {
  return objcpp::ClassBuilder("zelk_iphone_ZelkViewController", UIViewController::objcClass())
      .ivar<std::u16string_view>(kPageUrlIvar, "{u16string_view=Q^S}")
      .method(objcpp::sel::init, "@16@0:8", &construct)
      .method(objcpp::sel::viewDidLoad, "v16@0:8", &viewDidLoad)
      .registerClass();
}

std::u16string_view ZelkViewController::pageUrl() const {
  return *pageUrlStorage(objcpp::toId(this));
}
