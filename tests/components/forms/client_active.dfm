object DataModule1: TComponent
  object Func1: TDruvClientCompFunctionZQ
    ObjName = 'STFC_CONNECTION'
    Prepared = True
    Connection = Conn1
  end
  object Conn1: TDruvClientCompConnectionZQ
    Active = True
    LoginPrompt = False
    Params.ASHOST = 'pelkdemo'
    Params.SYSNR = '00'
    Params.CLIENT = '100'
    Params.USER = 'DEMO'
    Params.PASSWD = 'demo'
    Params.LANG = 'EN'
  end
end
